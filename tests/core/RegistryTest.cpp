/*
 * Drives cRegistry and the RegistryStore beneath it against a real settings file, which TempEnv
 * keeps separate for each test. A caller picks a place through ClassKey, SectionKey and ValueKey,
 * then calls Value or SetValue; ValueType is both an input to writes and an output of successful
 * reads, so its state carries over from one call to the next. Persistence is checked with a second
 * store and with a second process. The later tests go through CoreContext, which owns the shared
 * store and writes its file problems to the log.
 */
#include "core/CoreContext.h"
#include "core/cRegistry.h"
#include "platform/Ansi.h"
#include "support/TempEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
#include <functional>
#include <limits>

namespace {

const QString Section = "SOFTWARE\\ORMEL Feldtronik GmbH\\M214_Kerno\\Fieldbench";

// Written and read sides are held apart because type and value may change on the way: a qint16 of
// -1 comes back as a qint32, and a value written as type 5 comes back as type 4.
struct RoundTrip {
    const char *name;
    long writeType;
    QVariant written;
    long readType;
    QVariant read;
};

// For text, the content decides between types 1 and 2, whichever of them was asked for. A name
// between two percent signs makes it 2, as in "%TEMP%/x" written as 1. A single percent sign, or
// "%%" with nothing between, makes it 1 even when 2 was asked for. The row with the empty name
// addresses the key's default value.
QList<RoundTrip> roundTrips() {
    // The length is given because the first byte is zero and would otherwise end the string at
    // once.
    const QByteArray bytes("\x00\x01\x7f\x80\xff", 5);
    return {
        {"Text", 1, QString("COM3"), 1, QString("COM3")},
        {"Quoted", 1, QString("C:\\a \"b\" = [c]"), 1, QString("C:\\a \"b\" = [c]")},
        {"Unicode", 1, QString::fromUtf8("Größe µ € ☺"), 1, QString::fromUtf8("Größe µ € ☺")},
        {"Lines", 1, QString("one\r\ntwo\ttab"), 1, QString("one\r\ntwo\ttab")},
        {"Empty", 1, QString(""), 1, QString("")},
        {"OnePercent", 1, QString("50% done"), 1, QString("50% done")},
        {"Expandable", 1, QString("%TEMP%/x"), 2, QString("%TEMP%/x")},
        {"ExpandableAsked", 2, QString("%HOME%%"), 2, QString("%HOME%%")},
        {"TwoPercentOnly", 2, QString("%%"), 1, QString("%%")},
        {"Dword", 4, qint32(42), 4, qint32(42)},
        {"Negative", 4, qint32(-5), 4, qint32(-5)},
        {"Smallest", 4, std::numeric_limits<qint32>::min(), 4, std::numeric_limits<qint32>::min()},
        {"Short", 4, QVariant::fromValue<qint16>(-1), 4, qint32(-1)},
        {"BigEndianAsked", 5, qint32(258), 4, qint32(258)},
        {"NoBytes", 3, QByteArray(), 3, QByteArray()},
        {"Bytes", 3, bytes, 3, bytes},
        {"", 1, QString("the default value"), 1, QString("the default value")},
    };
}

} // namespace

TEST(Registry, RoundTripsThroughTheFile) {
    TempEnv env;
    // If a read or write expanded variables, this path would turn up in the "%TEMP%/x" and
    // "%HOME%%" rows and the comparison would fail.
    env.set("TEMP", "/should/not/appear");
    env.set("HOME", "/should/not/appear");
    {
        RegistryStore store;
        cRegistry reg(store);
        reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
        reg.SectionKey = Section;
        for (const RoundTrip &r : roundTrips()) {
            reg.ValueKey = r.name;
            reg.ValueType = r.writeType;
            ASSERT_NO_THROW(reg.SetValue(r.written)) << r.name;
        }
    }
    RegistryStore store; // a fresh store reads the file anew
    cRegistry reg(store);
    // Upper case here and lower case for the value names show that lookups ignore case. ClassKey
    // is left unset, so finding the values also shows that a new cRegistry starts at
    // HKEY_CURRENT_USER.
    reg.SectionKey = Section.toUpper();
    for (const RoundTrip &r : roundTrips()) {
        reg.ValueKey = QString(r.name).toLower();
        // No row expects type 99, so a matching ValueType afterwards must have been set by the
        // read.
        reg.ValueType = 99;
        EXPECT_TRUE(reg.ValueExists()) << r.name;
        const QVariant v = reg.Value();
        EXPECT_EQ(reg.ValueType, r.readType) << r.name;
        // The type is compared on its own because QVariant equality converts between number types:
        // a qint16 and a qint32 of the same value would count as equal.
        EXPECT_EQ(v.typeId(), r.read.typeId()) << r.name;
        EXPECT_EQ(v, r.read) << r.name;
    }
}

// These values are put in through the store directly, since SetValue refuses type 7 and turns type
// 5 into type 4.
TEST(Registry, MultiStringAndBigEndianValuesRead) {
    TempEnv env;
    RegistryStore store;
    RegistryStore::Value multi;
    multi.type = RegistryStore::REG_MULTI_SZ;
    // The explicit length keeps the embedded zeros: 4 + 1 + 4 + 1 = 10 characters. Without it the
    // text would end after COM3.
    multi.text = QString::fromUtf8("COM3\0COM4\0", 10);
    ASSERT_TRUE(store.setValue(RegistryStore::HKEY_LOCAL_MACHINE, "HARDWARE", "Ports", multi));
    RegistryStore::Value big;
    big.type = RegistryStore::REG_DWORD_BIG_ENDIAN;
    big.dword = 258;
    ASSERT_TRUE(store.setValue(RegistryStore::HKEY_LOCAL_MACHINE, "HARDWARE", "Big", big));

    // The first store is still alive here, so the new one finds the values because setValue has
    // already saved them, not because a destructor did.
    RegistryStore fresh;
    cRegistry reg(fresh);
    reg.ClassKey = RegistryStore::HKEY_LOCAL_MACHINE;
    reg.SectionKey = "HARDWARE";
    reg.ValueKey = "Ports";
    EXPECT_EQ(reg.Value(), QString::fromUtf8("COM3\0COM4\0", 10)) << "inner zeros stay, the final one goes";
    EXPECT_EQ(reg.ValueType, 7);
    reg.ValueKey = "Big";
    EXPECT_EQ(reg.Value(), QVariant(qint32(258)));
    EXPECT_EQ(reg.ValueType, 5);
}

TEST(Registry, MissingValuesAndKeys) {
    TempEnv env;
    RegistryStore store;
    cRegistry reg(store);
    reg.SectionKey = Section;
    reg.ValueKey = "Missing";
    EXPECT_FALSE(reg.KeyExists());
    EXPECT_FALSE(reg.ValueExists());
    // Set to a known type first, so that the check after the failed read can tell an untouched
    // ValueType from an overwritten one.
    reg.ValueType = 4;
    EXPECT_FALSE(reg.Value().isValid());
    EXPECT_EQ(reg.ValueType, 4) << "a failed read keeps the type";

    reg.ValueKey = "Present";
    // ValueType is still 4 from above, and a text under type 4 stores no value, as
    // WritesThatDoNothingOrFail shows. What KeyExists finds next is therefore the key itself,
    // which the write creates on its way.
    reg.SetValue(QString("x"));
    EXPECT_TRUE(reg.KeyExists());
    reg.SectionKey = "software\\ormel feldtronik gmbh";
    EXPECT_TRUE(reg.KeyExists()) << "every key on the path exists";
    reg.SectionKey = Section + "\\Deeper";
    EXPECT_FALSE(reg.KeyExists());
    // Keys belong to their class key: the same section path under HKEY_LOCAL_MACHINE is a
    // different key and does not exist.
    reg.ClassKey = RegistryStore::HKEY_LOCAL_MACHINE;
    reg.SectionKey = Section;
    EXPECT_FALSE(reg.KeyExists());
    EXPECT_FALSE(reg.ValueExists());
}

TEST(Registry, AReadReplacesValueTypeSoTheNextWriteFollowsIt) {
    TempEnv env;
    RegistryStore store;
    cRegistry reg(store);
    reg.SectionKey = Section;
    reg.ValueKey = "Name";
    reg.ValueType = 1;
    reg.SetValue(QString("text"));
    reg.ValueType = 4;
    // The result is dropped on purpose. The call matters for its side effect: it finds a value of
    // type 1 and puts that over the 4 set just before.
    reg.Value();
    EXPECT_EQ(reg.ValueType, 1);
    reg.ValueKey = "Number";
    reg.SetValue(qint32(42)); // still type 1: written as text
    reg.ValueType = 4;
    EXPECT_EQ(reg.Value(), QVariant(QString("42")));
    EXPECT_EQ(reg.ValueType, 1);
}

TEST(Registry, WritesThatDoNothingOrFail) {
    TempEnv env;
    RegistryStore store;
    cRegistry reg(store);
    reg.SectionKey = Section;
    reg.ValueKey = "Flag";
    // Type 4 takes whole numbers. A bool, a double or a text is passed over without an error, even
    // "7", which could be read as a number, so a caller learns of it only by asking ValueExists.
    for (const QVariant &v : {QVariant(true), QVariant(1.5), QVariant(QString("7"))}) {
        reg.ValueType = 4;
        EXPECT_NO_THROW(reg.SetValue(v));
        EXPECT_FALSE(reg.ValueExists()) << v.toString().toStdString();
    }

    reg.ValueType = 3;
    // The exception is caught by hand rather than with EXPECT_THROW so that its Number can be
    // compared. FAIL returns from the test instead of throwing, so it cannot land in the catch
    // below.
    try {
        reg.SetValue(QString("not bytes"));
        FAIL() << "no error raised";
    } catch (const RegistryError &e) {
        EXPECT_EQ(e.Number, 26001);
    }
    reg.ValueType = 7;
    try {
        reg.SetValue(QString("a"));
        FAIL() << "no error raised";
    } catch (const RegistryError &e) {
        EXPECT_EQ(e.Number, cRegistry::ErrWriteFailed);
    }
    // The message prints the class key as a signed 32-bit number: 0x80000003 is 2147483651, and
    // less 4294967296 that is -2147483645. No value can be written under this class key, so the
    // write raises an error even with a plain text.
    reg.ClassKey = 0x80000003u;
    reg.SectionKey = "S";
    reg.ValueKey = "V";
    reg.ValueType = 1;
    try {
        reg.SetValue(QString("x"));
        FAIL() << "no error raised";
    } catch (const RegistryError &e) {
        EXPECT_EQ(e.Number, 26001);
        EXPECT_EQ(e.Description, "Failed to set registry value Key: '-2147483645',Section: 'S',Key: 'V' to value: 'x'");
    }
}

TEST(Registry, EnumerateSectionsListsDirectSubkeys) {
    TempEnv env;
    RegistryStore store;
    cRegistry reg(store);
    // The spelling and order are chosen for the sort: ignoring case gives A, b, C, while plain
    // character order would put b last. C holds no value of its own, just the subkey Deep, and
    // must still be listed; Deep and Other must not.
    for (const char *sub : {"Setups\\b", "Setups\\A", "Setups\\C\\Deep", "Other"}) {
        reg.SectionKey = Section + "\\" + sub;
        reg.ValueKey = "V";
        reg.ValueType = 4;
        reg.SetValue(qint32(1));
    }
    // Both outputs start with wrong contents, to show that the call replaces them rather than
    // adding to them.
    QStringList names{"stale"};
    int count = -1;
    reg.SectionKey = Section + "\\setups";
    EXPECT_TRUE(reg.EnumerateSections(names, count));
    EXPECT_EQ(names, QStringList({"A", "b", "C"}));
    EXPECT_EQ(count, 3);

    // A missing key is not an error for the caller: the result is still true, with an empty list
    // and a count of zero.
    reg.SectionKey = Section + "\\Missing";
    EXPECT_TRUE(reg.EnumerateSections(names, count));
    EXPECT_TRUE(names.isEmpty());
    EXPECT_EQ(count, 0);
}

namespace {

// Reads what the parent process wrote. It is registered in that child process alone, so no run of the suite
// lists it as a test that did not run.
class RegistryChildReads : public testing::Test {
public:
    // There is no TempEnv here, because the test has to open the settings file of the parent,
    // whose environment it inherits. ClassKey is left at its default, as it is on the writing
    // side.
    void TestBody() override {
        RegistryStore store;
        cRegistry reg(store);
        reg.SectionKey = Section;
        reg.ValueKey = "Port";
        EXPECT_EQ(reg.Value(), QVariant(QString("COM7")));
        reg.ValueKey = "Level";
        EXPECT_EQ(reg.Value(), QVariant(qint32(-3)));
        reg.ValueKey = "Block";
        EXPECT_EQ(reg.Value(), QVariant(QByteArray("\x01\x02", 2)));
    }
};

// The initializer runs before main, early enough for the test to be known when the suite starts.
// Without the variable, && stops before RegisterTest. Nothing reads the constant; it exists for
// that side effect.
[[maybe_unused]] const bool registryChildRegistered =
    qEnvironmentVariableIsSet("KERNO_REGISTRY_CHILD") &&
    testing::RegisterTest("RegistryChild", "ReadsWhatAnotherProcessWrote", nullptr, nullptr, __FILE__, __LINE__,
                          []() -> testing::Test * { return new RegistryChildReads; }) != nullptr;

} // namespace

TEST(Registry, AFreshProcessReadsWhatAnotherWrote) {
    TempEnv env;
    {
        // The inner block ends the life of the store before the child starts, so the child depends
        // on the file alone.
        RegistryStore store;
        cRegistry reg(store);
        reg.SectionKey = Section;
        reg.ValueKey = "Port";
        reg.ValueType = 1;
        reg.SetValue(QString("COM7"));
        reg.ValueKey = "Level";
        reg.ValueType = 4;
        reg.SetValue(qint32(-3));
        reg.ValueKey = "Block";
        reg.ValueType = 3;
        reg.SetValue(QByteArray("\x01\x02", 2));
    }
    QProcess child;
    // Taken after TempEnv has made its changes, so the child looks for the settings file in the
    // same place as this process.
    QProcessEnvironment penv = QProcessEnvironment::systemEnvironment();
    penv.insert("KERNO_REGISTRY_CHILD", "1");
    child.setProcessEnvironment(penv);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The child is this same test program, told by the filter to run the one test that the
    // variable makes it register.
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=RegistryChild.ReadsWhatAnotherProcessWrote"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray out = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << out.constData();
    // The exit code alone is not enough: a filter that matches no test can also end with 0. The
    // text proves that the one test ran.
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.constData();
}

TEST(Registry, DamagedFileIsLoggedWhenTheSharedObjectIsCreated) {
    TempEnv env;
    const QString path = RegistryStore::defaultFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[HKEY_CURRENT_USER\\A]\r\n\"B\"=dword:00000001\r\n"); // no header: no settings file
    }
    CoreContext ctx{QStringLiteral("M214_Kerno.log")};
    // The folder has to be set before the first call of Registry, since that call creates the
    // store and logs what is wrong with the file.
    ctx.LogFolder = env.path();
    cRegistry &reg = ctx.Registry();
    const QString aside = ctx.registryStore->movedAsidePath();
    ASSERT_FALSE(aside.isEmpty());
    EXPECT_TRUE(QFile::exists(aside));
    reg.SectionKey = "A";
    reg.ValueKey = "B";
    // The damaged file did contain B, but nothing is taken from a file without its header.
    EXPECT_FALSE(reg.ValueExists());
    // Using the object again, and releasing and creating it again, must add no log line. The
    // damaged file has been moved away by then, so the new store does not meet it.
    ctx.Registry();
    ctx.ReleaseRegistry();
    ctx.Registry();

    QFile log(env.path() + "/M214_Kerno.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLatin1(log.readAll()).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << "logged once";
    EXPECT_TRUE(lines[0].endsWith(": cRegistry.Error: registry file could not be read - moved to " + aside))
        << lines[0].toStdString();
}

// Lines left out of the file are logged once each, with the file, their number and their text; the copy that
// keeps them is logged when the first save makes it.
TEST(Registry, LinesLeftOutAreLoggedOnceAndSoIsTheirCopy) {
    TempEnv env;
    const QString path = RegistryStore::defaultFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\n\"X\"=dword:1ffffffffff\r\n\"B\"=dword:00000007\r\njunk\r\n");
    }
    CoreContext ctx{QStringLiteral("M214_Kerno.log")};
    ctx.LogFolder = env.path();
    cRegistry &reg = ctx.Registry();
    reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
    reg.SectionKey = "A";
    reg.ValueKey = "B";
    EXPECT_EQ(reg.Value().toInt(), 7);
    ctx.Registry();
    reg.ValueKey = "C";
    reg.ValueType = RegistryStore::REG_DWORD;
    // This is the first save, and so the moment when the copy of the original file is made. The
    // calls of Registry around it check that neither the lines nor the copy are reported again.
    reg.SetValue(8);
    ctx.Registry();
    ctx.Registry();

    const QString copy = ctx.registryStore->keptCopyPath();
    ASSERT_FALSE(copy.isEmpty());
    QFile log(env.path() + "/M214_Kerno.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromLatin1(log.readAll()).split("\r\n", Qt::SkipEmptyParts);
    // Cuts off whatever stands before the first ": ", so that the lines can be compared as a whole
    // with fixed text.
    for (QString &line : lines)
        line = line.mid(line.indexOf(": "));
    EXPECT_EQ(lines,
              (QStringList{": cRegistry.Error: registry file " + path +
                               " line 3 could not be read - left out: \"X\"=dword:1ffffffffff",
                           ": cRegistry.Error: registry file " + path + " line 5 could not be read - left out: junk",
                           ": cRegistry.Error: registry file with lines left out kept as " + copy}));
}

// A save refused since its file would not read back is logged with its reason, and the write fails: the file stays.
TEST(Registry, RefusedSaveIsLoggedWithItsReason) {
    TempEnv env;
    CoreContext ctx{QStringLiteral("M214_Kerno.log")};
    ctx.LogFolder = env.path();
    RegistryStore &store = ctx.Registry().store();
    RegistryStore::Value good;
    good.text = "kept";
    ASSERT_TRUE(store.setValue(RegistryStore::HKEY_CURRENT_USER, "A", "Good", good));
    QFile file(store.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    RegistryStore::Value odd;
    // No registry type has the number -1, so the value cannot be written in a form that would read
    // back.
    odd.type = -1;
    EXPECT_FALSE(store.setValue(RegistryStore::HKEY_CURRENT_USER, "A", "Odd", odd));
    // The file is opened again to see its contents after the refused save; they must match the
    // earlier bytes exactly, with the value Good still in them.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    QFile log(env.path() + "/M214_Kerno.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The log is in the system's code page: a path with umlauts reads back only through it.
    const QString text = fromAnsi(log.readAll());
    EXPECT_TRUE(text.contains(": cRegistry.Error: registry file " + store.filePath() +
                              " not saved: it would not read back as it stands - the file stays as it was\r\n"))
        << text.toStdString();
}

// The copy that keeps the lines left out is logged when the save makes it, whoever saves: the shared object,
// the store itself as held by the programs' port table, a batch. No later use of the settings is needed, so a
// copy made by the save at closing, or by Flashdock, is logged too.
TEST(Registry, KeptCopyIsLoggedWhenTheSaveMakesIt) {
    // Each entry saves by a different route but gets the same context and the same damaged file.
    // An ASSERT that fails inside one of these functions leaves just that function, and the checks
    // in the loop below still run.
    const std::pair<const char *, std::function<void(CoreContext &)>> saves[] = {
        {"shared object",
         [](CoreContext &ctx) {
             cRegistry &reg = ctx.Registry();
             reg.ClassKey = RegistryStore::HKEY_CURRENT_USER;
             reg.SectionKey = "A";
             reg.ValueKey = "C";
             reg.ValueType = RegistryStore::REG_DWORD;
             reg.SetValue(8);
         }},
        {"store held by its user",
         [](CoreContext &ctx) {
             RegistryStore &store = ctx.Registry().store();
             RegistryStore::Value v;
             v.text = "COM3";
             ASSERT_TRUE(store.setValue(RegistryStore::HKEY_LOCAL_MACHINE, "Ports", "/dev/x", v));
         }},
        {"batch",
         [](CoreContext &ctx) {
             RegistryStore &store = ctx.Registry().store();
             // Two values are set under one batch, yet the copy must be reported a single time.
             RegistryStore::Batch batch(store);
             RegistryStore::Value v;
             v.text = "x";
             ASSERT_TRUE(store.setValue(RegistryStore::HKEY_CURRENT_USER, "A", "D", v));
             ASSERT_TRUE(store.setValue(RegistryStore::HKEY_CURRENT_USER, "A", "E", v));
             ASSERT_TRUE(batch.finish());
         }},
    };
    for (const auto &[name, save] : saves) {
        SCOPED_TRACE(name);
        // A new environment for each route, because the copy is made by the first save after a
        // file with bad lines was read. In a shared one, the second route would find a file
        // already cleaned up.
        TempEnv env;
        const QString path = RegistryStore::defaultFilePath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("REGEDIT4\r\n[HKEY_CURRENT_USER\\A]\r\njunk\r\n\"B\"=dword:00000007\r\n");
        }
        CoreContext ctx{QStringLiteral("M214_Flashdock.log")};
        ctx.LogFolder = env.path();
        save(ctx);
        const QString copy = ctx.registryStore->keptCopyPath();
        ASSERT_FALSE(copy.isEmpty());
        // Reads the log anew on each call, as it may have grown. A log that cannot be opened
        // counts as empty, which makes the count below fail instead of passing unnoticed.
        const auto logged = [&] {
            QFile log(env.path() + "/M214_Flashdock.log");
            return log.open(QIODevice::ReadOnly) ? QString::fromLatin1(log.readAll()) : QString();
        };
        const QString line = ": cRegistry.Error: registry file with lines left out kept as " + copy + "\r\n";
        EXPECT_EQ(logged().count(line), 1) << logged().toStdString();
        // Releasing and creating the shared object reads the saved file afresh, which must not
        // report the copy a second time.
        ctx.Registry();
        ctx.ReleaseRegistry();
        ctx.Registry();
        EXPECT_EQ(logged().count(line), 1) << "logged once";
    }
}
