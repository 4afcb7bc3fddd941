#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <vector>

// The registry of the Windows original, kept as one text file in the REGEDIT4 syntax.
// Two roots (HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE); key and value names are case-insensitive
// but kept as first written; only "\" separates key levels. Every write saves the whole file atomically,
// but for the writes inside a Batch, which are saved once at its end.
// Names and texts hold any characters: what a line cannot carry is escaped ("\u" and four hex digits in
// quoted texts, "%" and two hex digits in key names), and a write whose file would not read back as it stands (or
// would be larger than a read takes) is refused (false) and forgotten. What the store would write otherwise (a key
// path spelled another way, a text in hex form whose bytes are no clean UTF-8) is saved back as it was read; a byte
// of a quoted text, name or key path that is no part of UTF-8 reads as the lone surrogate U+DC80 to U+DCFF of its
// value and is written back as that byte.
class RegistryStore {
public:
    enum Root : quint32 { HKEY_CURRENT_USER = 0x80000001u, HKEY_LOCAL_MACHINE = 0x80000002u };
    enum Type {
        REG_NONE = 0,
        REG_SZ = 1,
        REG_EXPAND_SZ = 2,
        REG_BINARY = 3,
        REG_DWORD = 4,
        REG_DWORD_BIG_ENDIAN = 5,
        REG_MULTI_SZ = 7
    };

    struct Value {
        int type = REG_SZ;
        QString text;      // REG_SZ, REG_EXPAND_SZ; REG_MULTI_SZ with its inner NULs
        quint32 dword = 0; // REG_DWORD, REG_DWORD_BIG_ENDIAN (as the number it stands for)
        QByteArray bytes;  // REG_BINARY and other types
        // A text read in hex form whose bytes its text does not give back (no final zero): those bytes, saved again as
        // they stand while they still read as the text. Bytes that are no UTF-8 are kept in the text (KeptBytes).
        std::optional<QByteArray> hexAsRead = std::nullopt;
    };

    // Holds back the saves of the writes made while it lives and saves the file once at its end, with the
    // checks of a single write: a write that would not read back is forgotten, the others are kept.
    // Batches nest; the outermost one saves. Reads inside the batch see its writes.
    class Batch {
    public:
        explicit Batch(RegistryStore &store);
        ~Batch() { finish(); }
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;
        // Ends the batch now; false when the file was not written or a write of the batch was refused.
        bool finish();

    private:
        RegistryStore &m_store;
        bool m_open = true;
    };

    // filePath empty: the default file in $XDG_CONFIG_HOME/ORMEL/Kerno/registry.reg.
    explicit RegistryStore(QString filePath = QString());

    static QString defaultFilePath();
    QString filePath() const { return m_path; }
    // Set when the file was no settings file at all (no REGEDIT4 header) and was moved aside; the log line
    // is the caller's.
    QString movedAsidePath() const { return m_movedAside; }
    // A file larger than this is no settings file: it is not read whole but moved aside.
    static constexpr qint64 MaxFileSize = 64 * 1024 * 1024;
    // Set while the path holds no file (a pipe, socket, device or folder, or a link to one): it is left as it is,
    // the store starts empty and no write replaces it; the text names the path and what is there. The log line
    // is the caller's.
    QString notAFileReason() const { return m_notAFile; }

    // A line of the settings file that could not be read: left out alone, the file's other values are kept.
    struct DroppedLine {
        int number = 0; // from 1
        QString text;   // as it stands in the file, trimmed (a hex value with its continuation lines joined); a byte
                        // that is no UTF-8 as U+FFFD
    };
    // The lines that the last read of the file left out; the log lines are the caller's.
    const std::vector<DroppedLine> &droppedLines() const { return m_dropped; }
    // Counts the reads that left lines out, so that a caller reports each such read once.
    int droppedLinesReads() const { return m_droppedReads; }
    // Before the first save after such a read, the file as it was is copied to registry.reg.damaged-<date>-<time>
    // (the save is refused when the copy fails), so that a dropped line is never lost; the copy's path, or ""
    // while none was made.
    QString keptCopyPath() const { return m_keptCopy; }
    // Called as soon as such a copy is made, whatever write saved the file, so that it is logged at once.
    void setKeptCopyNotice(std::function<void(const QString &copy)> notice) { m_keptCopyNotice = std::move(notice); }
    // Called when a save is refused since its file would not read back (or would be larger than a read takes), with
    // the reason; the file stays as it was and the write reports failure.
    void setSaveRefusedNotice(std::function<void(const QString &why)> notice) {
        m_saveRefusedNotice = std::move(notice);
    }

    bool keyExists(quint32 root, const QString &key);
    std::optional<Value> value(quint32 root, const QString &key, const QString &name);
    bool setValue(quint32 root, const QString &key, const QString &name, const Value &v);
    bool createKey(quint32 root, const QString &key);
    bool deleteValue(quint32 root, const QString &key, const QString &name);
    QStringList subKeys(quint32 root, const QString &key);
    QStringList valueNames(quint32 root, const QString &key);

private:
    struct Entry {
        QString name; // as first written
        Value value;
        int line = 0;  // the line of the file it was read from (from 1), 0 when written since
        int lines = 0; // how many lines its value took there (a hex value with its continuation lines)
    };
    struct Key {
        QString name;                    // as first written
        QString header;                  // the path as the file spelled it, when written otherwise
        std::map<QString, Entry> values; // lower-case name -> entry
    };
    using KeyMap = std::map<QString, Key>; // lower-case full path "HKEY_...\\A\\B" -> key

    static QString rootName(quint32 root);
    static QString normKey(const QString &k);
    QString fullPath(quint32 root, const QString &key) const;
    void reloadIfChanged();
    bool load();
    QString asideName() const;
    void moveAside();
    bool save();
    struct BatchOp {
        enum Kind { CreateKey, Set, Delete } kind;
        QString full;
        QString name;
        Value value;
    };
    // What a write changed, so that a write that is refused is taken back without a copy of every key.
    struct Undo {
        QString key;                 // lower-case full path
        QString id;                  // lower-case value name; empty with no value touched
        std::optional<Entry> before; // the value as it was, none when it was missing
        bool touched = false;        // a value was set or deleted
        std::vector<QString> made;   // the keys the write made, parents first
    };
    bool commit(BatchOp op);
    Undo apply(const BatchOp &op);
    void undo(Undo &u);
    void beginBatch();
    bool endBatch();
    static bool sameValue(const Value &a, const Value &b);
    static bool readsBackAs(const QByteArray &bytes, const KeyMap &keys);
    static QByteArray serialize(const KeyMap &keys);
    // False when the data is no settings file at all; a line that cannot be read is left out (noted in dropped).
    // With expected, the data is only compared, key by key as it is read: true when it reads as exactly those keys
    // with no line left out (out is not filled).
    static bool parse(const QByteArray &data, KeyMap &out, std::vector<DroppedLine> *dropped,
                      const KeyMap *expected = nullptr);
    Key &ensureKey(const QString &full, std::vector<QString> *made = nullptr);
    // spelled: the path as a header of the file spells it, kept for the keys it makes that the store would spell
    // otherwise; made: the lower-case paths of the keys it makes.
    static Key &ensureKeyIn(KeyMap &keys, const QString &full, const QString &spelled = QString(),
                            std::vector<QString> *made = nullptr);

    QString m_path;
    QString m_movedAside;
    QString m_notAFile;
    std::vector<DroppedLine> m_dropped;
    int m_droppedReads = 0;
    bool m_copyBeforeSave = false; // the file on disk holds lines left out: copy it before writing over it
    QString m_keptCopy;
    std::function<void(const QString &)> m_keptCopyNotice;
    std::function<void(const QString &)> m_saveRefusedNotice;
    bool m_keepOut = false; // an unreadable file that could not be moved aside: no writes over it
    bool m_refused = false; // the last save was refused: the file would not have read back
    KeyMap m_keys;
    QDateTime m_loadedStamp;
    qint64 m_loadedSize = -1;
    int m_batchDepth = 0;
    std::vector<BatchOp> m_batchOps; // the batch's writes in order
    std::vector<Undo> m_batchUndo;   // what each of them changed
    bool m_batchKeptOut = false;     // a write of the batch was refused over an unreadable file
};
