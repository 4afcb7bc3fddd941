#include "platform/QtSerialPort.h"

#include "platform/PortTable.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString groupName(gid_t gid) {
    const group *g = ::getgrgid(gid);
    return g ? QString::fromLocal8Bit(g->gr_name) : QString::number(uint(gid));
}

QString userName(uid_t uid) {
    const passwd *p = ::getpwuid(uid);
    return p ? QString::fromLocal8Bit(p->pw_name) : QString::number(uint(uid));
}

bool inGroup(gid_t gid) {
    if (::getegid() == gid)
        return true;
    const int count = ::getgroups(0, nullptr);
    QList<gid_t> groups(qMax(count, 0));
    const int got = count > 0 ? ::getgroups(count, groups.data()) : 0;
    return groups.mid(0, qMax(got, 0)).contains(gid);
}

// Why the node could not be opened, in the words a user acts on. Qt gives one error for a missing permission and
// a port held elsewhere, so the node is looked at again.
QString whyNotOpened(const QString &node, QSerialPort::SerialPortError error, const QString &qtText) {
    const QByteArray name = QFile::encodeName(node);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) {
        const int err = errno;
        const QString text = QString::fromLocal8Bit(std::strerror(err));
        return err == ENOENT || err == ENOTDIR ? QStringLiteral("the device is gone (%1)").arg(text) : text;
    }
    // A node left behind by a device that went away.
    if (error == QSerialPort::DeviceNotFoundError)
        return QStringLiteral("the device is gone (%1)").arg(qtText);
    if (::faccessat(AT_FDCWD, name.constData(), R_OK | W_OK, AT_EACCESS) != 0 && errno == EACCES) {
        // A meter's port belongs to a group (dialout on Debian) whose members may use it.
        if (st.st_uid != ::geteuid() && (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP) &&
            !inGroup(st.st_gid))
            return QStringLiteral("permission denied; the user needs to be a member of the port's group \"%1\" "
                                  "(and to log in again after being added)")
                .arg(groupName(st.st_gid));
        return QStringLiteral("permission denied (owner %1, group %2, mode %3)")
            .arg(userName(st.st_uid), groupName(st.st_gid),
                 QStringLiteral("%1").arg(uint(st.st_mode & 07777), 4, 8, QLatin1Char('0')));
    }
    // Another program's exclusive open or its lock file.
    if (error == QSerialPort::PermissionError)
        return QStringLiteral("the port is in use by another program (%1)").arg(qtText);
    return qtText;
}

} // namespace

QtSerialPort::QtSerialPort(PortTable &table, QObject *parent) : SerialPort(parent), m_table(table) {
    connect(&m_port, &QSerialPort::readyRead, this, [this] { emit commEvent(EvReceive); });
    connect(&m_port, &QSerialPort::errorOccurred, this, &QtSerialPort::onError);
}

QtSerialPort::~QtSerialPort() {
    m_port.close();
}

int QtSerialPort::open(int portNumber) {
    if (m_port.isOpen())
        return NoError;
    const QString node = m_table.nodeForPort(portNumber);
    if (node.isEmpty()) {
        m_openFailure = QStringLiteral("COM%1: no device is known for this port").arg(portNumber);
        return ErrInvalidPort;
    }
    const QString path = QFileInfo(node).absoluteFilePath();
    m_port.setPortName(path);
    m_port.setBaudRate(m_baud);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    // A missing node, a port held elsewhere and a missing permission all mean "not available"; the cause is kept
    // for the message.
    if (!m_port.open(QIODevice::ReadWrite)) {
        m_openFailure =
            QStringLiteral("COM%1 (%2): %3")
                .arg(QString::number(portNumber), path, whyNotOpened(path, m_port.error(), m_port.errorString()));
        m_port.clearError();
        return ErrDeviceUnavailable;
    }
    m_openFailure.clear();
    // Linux raises DTR on open; the device must not see it.
    setDtr(false);
    setRts(false);
    return NoError;
}

void QtSerialPort::close() {
    if (m_port.isOpen())
        m_port.close();
    m_port.clearError();
}

void QtSerialPort::setBaudRate(qint32 baud) {
    m_baud = baud;
    if (m_port.isOpen())
        m_port.setBaudRate(baud);
}

void QtSerialPort::setDtr(bool on) {
    if (m_port.isOpen())
        m_port.setDataTerminalReady(on);
    m_port.clearError();
}

void QtSerialPort::setRts(bool on) {
    if (m_port.isOpen())
        m_port.setRequestToSend(on);
    m_port.clearError();
}

QByteArray QtSerialPort::read(qint64 maxSize) {
    if (!m_port.isOpen() || maxSize <= 0)
        return {};
    return m_port.read(maxSize);
}

int QtSerialPort::write(const QByteArray &data) {
    if (!m_port.isOpen())
        return ErrWriteFailed;
    m_port.clearError();
    // Write through at once, so that a vanished device shows up on this write.
    if (m_port.write(data) != data.size())
        return ErrWriteFailed;
    m_port.flush();
    const auto err = m_port.error();
    // A vanished device may already have closed the port through the error signal.
    if (!m_port.isOpen() || err == QSerialPort::WriteError || err == QSerialPort::ResourceError)
        return ErrWriteFailed;
    return NoError;
}

void QtSerialPort::onError(QSerialPort::SerialPortError error) {
    switch (error) {
    case QSerialPort::ResourceError:
    case QSerialPort::ReadError:
        emit commEvent(EventDeviceLost);
        break;
    default:
        break;
    }
}
