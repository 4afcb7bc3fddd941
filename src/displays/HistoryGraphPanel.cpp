#include "displays/HistoryGraphPanel.h"

#include "displays/DisplaySettingsStore.h"
#include "displays/DisplayTwips.h"
#include "platform/TextFit.h"

#include <QMouseEvent>
#include <QPainter>
#include <limits>

namespace {

// The graph's visible image over the graph's rectangle. It covers its pixels: a new record repaints them
// alone, without the panel and the frames beneath. The mouse goes to the panel as before.
class HistoryGraphView : public QWidget {
public:
    HistoryGraphView(const HistoryGraph &graph, QWidget *parent) : QWidget(parent), m_graph(graph) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *e) override {
        QPainter p(this);
        const QRect exposed = e->rect() & m_graph.Visible().rect();
        if (!exposed.isEmpty())
            p.drawImage(exposed.topLeft(), m_graph.Visible(), exposed);
    }

private:
    const HistoryGraph &m_graph;
};

} // namespace

HistoryGraphPanel::HistoryGraphPanel(cRegistry &registry, HistoryGraph &graph, QWidget *parent)
    : QFrame(parent), Graph(graph), HistoryTraces(graph.Traces), m_registry(registry) {
    setObjectName(QStringLiteral("PanelSLMGraph"));
    Graph.LabelFont = font();
    Graph.LabelFont.setPointSize(8);
    // First, so that the pickers and their list lie above it.
    m_view = new HistoryGraphView(Graph, this);
    // A new record repaints the graph's pixels alone; the labels beside it only when a zoom, a new scale or
    // the graph moving on with the data changed them.
    Graph.Changed = [this] {
        m_view->update(Graph.ChangedArea());
        updateLabelStrips();
    };
    constexpr int lefts[4] = {480, 2040, 3600, 5160};
    for (int i = 0; i < 4; ++i) {
        auto *p = new SourcePicker(this);
        p->setObjectName(QStringLiteral("lblDisplaySource_SLM_%1").arg(i));
        p->SetForeColor(TraceColors[size_t(i)]);
        p->setGeometry(DisplayPixels(lefts[i]), 0, DisplayPixels(1455), DisplayPixels(270));
        p->OpenListView = [this, i] { OpenListView(i); };
        p->CloseListView = [this, i] { CloseListView(i); };
        p->LostFocus = [this, i] {
            if (!m_listHasFocus && m_listTag == i && lstDisplaySource_SLM->isVisible())
                hideList();
        };
        lblDisplaySource_SLM[size_t(i)] = p;
    }
    lstDisplaySource_SLM = new PickerList(this);
    lstDisplaySource_SLM->setObjectName(QStringLiteral("lstDisplaySource_SLM"));
    lstDisplaySource_SLM->Apply = [this] {
        m_listHasFocus = true;
        ApplyHistoryGraphSource();
        hideList();
    };
    lstDisplaySource_SLM->Close = [this] { hideList(); };
    lstDisplaySource_SLM->LostFocus = [this] {
        m_listHasFocus = false;
        if (!lblDisplaySource_SLM[size_t(m_listTag)]->HasFocus())
            hideList();
    };
}

void HistoryGraphPanel::hideList() {
    lstDisplaySource_SLM->hide();
    lblDisplaySource_SLM[size_t(m_listTag)]->SetOpen(false);
}

void HistoryGraphPanel::InitSLMDisplaySources(qint32 mask, const std::array<QString, 32> &names) {
    const QVector<SourceItem> items = BuildSourceList(mask, names);
    PickerList *list = lstDisplaySource_SLM;
    list->clear();
    for (const SourceItem &item : items) {
        auto *w = new QListWidgetItem(item.Text, list);
        w->setData(Qt::UserRole, int(item.Data));
    }
    list->resize(DisplayPixels(1455), DisplayPixels(SourceListHeightTwips(int(items.size()))));
    for (int t = 0; t < 4; ++t) {
        const auto stored = ReadDisplayDword(m_registry, TraceValueName(t).toLatin1().constData());
        const HistoryTrace trace = RestoreTrace(stored.value_or(0), mask, items, names);
        lblDisplaySource_SLM[size_t(t)]->SetCaption(trace.Name);
        lblDisplaySource_SLM[size_t(t)]->Value = trace.ValueIndex;
        HistoryTraces[size_t(t)] = trace;
    }
}

QVector<SourceItem> HistoryGraphPanel::SourceItems() const {
    QVector<SourceItem> items;
    for (int i = 0; i < lstDisplaySource_SLM->count(); ++i) {
        const QListWidgetItem *w = lstDisplaySource_SLM->item(i);
        items.push_back({w->text(), qint16(w->data(Qt::UserRole).toInt())});
    }
    return items;
}

void HistoryGraphPanel::OpenListView(int i) {
    m_listTag = i;
    PickerList *list = lstDisplaySource_SLM;
    if (list->count() == 0)
        return;
    list->setCurrentRow(SourceItemOf(SourceItems(), HistoryTraces[size_t(i)].ValueIndex));
    SourcePicker *p = lblDisplaySource_SLM[size_t(i)];
    // 195 twips an item assumes rows of the standard list font: the list takes the rows of its own, and keeps
    // inside the panel when that makes it wider than the picker. In a low window it is cut at the panel's
    // bottom and scrolls.
    const int top = p->y() + p->height();
    const QSize size =
        ListSizeToFitShown(*list, QSize(DisplayPixels(1455), DisplayPixels(SourceListHeightTwips(list->count()))), top);
    list->setGeometry(std::max(0, std::min(p->x(), width() - size.width())), top, size.width(), size.height());
    list->show();
    list->raise();
    // A cut list shows the current item; shown, it knows the room it has.
    list->scrollToItem(list->currentItem());
    p->SetOpen(true);
    m_listHasFocus = true;
    list->setFocus(Qt::PopupFocusReason);
    list->FollowPicker(p);
}

void HistoryGraphPanel::CloseListView(int i) {
    m_listTag = i;
    hideList();
}

void HistoryGraphPanel::ApplyHistoryGraphSource() {
    const int t = m_listTag;
    const QListWidgetItem *item = lstDisplaySource_SLM->currentItem();
    if (!item)
        return;
    const qint16 data = qint16(item->data(Qt::UserRole).toInt());
    lblDisplaySource_SLM[size_t(t)]->SetCaption(item->text());
    lblDisplaySource_SLM[size_t(t)]->Value = data;
    HistoryTraces[size_t(t)] = {item->text(), data};
    WriteDisplayDword(m_registry, TraceValueName(t), data);
    emit TracesChanged();
}

void HistoryGraphPanel::SetLAFnSourceText(int valueIndex, const QString &text) {
    for (int i = 0; i < lstDisplaySource_SLM->count(); ++i) {
        QListWidgetItem *w = lstDisplaySource_SLM->item(i);
        if (w->data(Qt::UserRole).toInt() == valueIndex) {
            w->setText(text);
            break;
        }
    }
    for (SourcePicker *p : lblDisplaySource_SLM)
        if (p->Value == valueIndex)
            p->SetCaption(text);
}

void HistoryGraphPanel::mouseReleaseEvent(QMouseEvent *e) {
    if (e->button() == Qt::RightButton)
        emit PopupRequested(e->globalPosition().toPoint());
    QFrame::mouseReleaseEvent(e);
}

QRect HistoryGraphPanel::GraphRect() const {
    return QRect(DisplayPixels(600), DisplayPixels(290), std::max(0, width() - DisplayPixels(720)),
                 std::max(0, height() - DisplayPixels(660)));
}

void HistoryGraphPanel::resizeEvent(QResizeEvent *) {
    const QRect r = GraphRect();
    m_view->setGeometry(r);
    Graph.Resize(r.width(), r.height());
    update();
}

void HistoryGraphPanel::paintLabels(QPainter &p, const QColor &colour) const {
    const QRect g = GraphRect();
    p.setFont(Graph.LabelFont);
    p.setPen(colour);
    const QFontMetrics fm(Graph.LabelFont);
    for (const HistoryGraph::AxisLabel &l : Graph.LevelLabels) {
        const QRect box(0, g.top() + l.Position - fm.height() / 2, g.left() - DisplayPixels(30), fm.height());
        p.drawText(box, Qt::AlignRight | Qt::AlignVCenter, l.Text);
    }
    const int top = g.bottom() + 1 + DisplayPixels(60);
    // A label centred under a line near the right edge would be cut by the panel's edge: it moves left to end
    // inside, and is left out if that brings it within a blank of the label before it.
    const int right = contentsRect().right();
    const int blank = fm.horizontalAdvance(QLatin1Char(' '));
    int previousRight = std::numeric_limits<int>::min() / 2;
    for (const HistoryGraph::AxisLabel &l : Graph.TimeLabels) {
        const int w = fm.horizontalAdvance(l.Text);
        const int left = std::min(g.left() + l.Position - w / 2, right - w - 1);
        if (left < previousRight + blank)
            continue;
        p.drawText(QRect(left, top, w + 2, fm.height()), Qt::AlignLeft | Qt::AlignTop, l.Text);
        previousRight = left + w;
    }
}

QRect HistoryGraphPanel::levelStrip() const {
    const QRect g = GraphRect();
    const int h = QFontMetrics(Graph.LabelFont).height();
    return QRect(0, g.top() - h, g.left(), g.height() + 2 * h);
}

QRect HistoryGraphPanel::timeStrip() const {
    const int top = GraphRect().bottom() + 1;
    return QRect(0, top, width(), height() - top);
}

void HistoryGraphPanel::updateLabelStrips() {
    if (Graph.LevelLabels != m_shownLevelLabels) {
        m_shownLevelLabels = Graph.LevelLabels;
        update(levelStrip());
    }
    if (Graph.TimeLabels != m_shownTimeLabels) {
        m_shownTimeLabels = Graph.TimeLabels;
        update(timeStrip());
    }
}

void HistoryGraphPanel::paintEvent(QPaintEvent *e) {
    QFrame::paintEvent(e);
    QPainter p(this);
    // The graph's view paints the graph; the labels beside it are laid out only when the exposed region
    // reaches them.
    if (GraphRect().contains(e->region().boundingRect()))
        return;
    paintLabels(p, palette().color(QPalette::WindowText));
    const auto covers = [e](const QRect &r) { return QRegion(r).subtracted(e->region()).isEmpty(); };
    if (covers(levelStrip()))
        m_shownLevelLabels = Graph.LevelLabels;
    if (covers(timeStrip()))
        m_shownTimeLabels = Graph.TimeLabels;
}

QImage HistoryGraphPanel::CopyImage() const {
    QImage image(width(), std::max(1, height() - DisplayPixels(60)), QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    p.drawImage(GraphRect().topLeft(), Graph.Visible());
    p.end();
    image.invertPixels();
    p.begin(&image);
    paintLabels(p, Qt::black);
    for (SourcePicker *picker : lblDisplaySource_SLM) {
        if (picker->Caption() == NoDisplayText())
            continue;
        p.setPen(PickerColor(picker->ForeColor() ^ 0xFFFFFF));
        p.drawText(picker->geometry(), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral(" ") + picker->Caption());
    }
    return image;
}
