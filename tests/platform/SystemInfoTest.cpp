/*
 * Tests the registry layer, the text that names the operating system, the os-release parser, the
 * bitness check and the browser-emulation entry, mostly through tables of cases run in a loop.
 * Registry calls take a full path whose first part names a root. That part picks the root, and the
 * rest names the key. Each test that stores values builds a ScratchRegistry, whose file holds
 * every value read or written while it is in scope; the checks read that file directly through
 * filePath(). Version texts are composed by pure functions from field texts, with kError marking a
 * field that is absent, so most cases need no registry.
 */
#include "platform/SystemInfo.h"
#include "core/settings/BrowserEmulation.h"
#include "platform/Registry.h"

#include "ShellTestSupport.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace quillax;
using namespace quillax::reg;

namespace {

// A full path with a root name, as the read and write calls expect; RegSplitPath takes the root
// name off again before the key is looked up.
const QString kCurrentVersion = QStringLiteral("HKEY_LOCAL_MACHINE\\") + kCurrentVersionKey;

// Leaves type at its default, which the reads treat as text: RegReadString returns it, and
// RegReadDword gives kError for it.
Value text(const QString& t) {
    Value v;
    v.text = t;
    return v;
}

// RegReadDword renders number as signed decimal text, so dword(-5) reads back as "-5".
Value dword(qint32 n) {
    Value v;
    v.type = Value::Dword;
    v.number = n;
    return v;
}

} // namespace

// Root names match exactly and with case: the lower-case spelling and an unknown name both give 0.
TEST(RegistryPaths, RootsAndSplitting) {
    EXPECT_EQ(RegRootFromName(QStringLiteral("HKEY_CLASSES_ROOT")), 0x80000000u);
    EXPECT_EQ(RegRootFromName(QStringLiteral("HKEY_LOCAL_MACHINE")), 0x80000002u);
    EXPECT_EQ(RegRootFromName(QStringLiteral("HKEY_DYN_DATA")), 0x80000006u);
    EXPECT_EQ(RegRootFromName(QStringLiteral("hkey_local_machine")), 0u);
    EXPECT_EQ(RegRootFromName(QStringLiteral("HKEY_NOWHERE")), 0u);

    // RegSplitPath takes the path by reference, returns the root and leaves only the rest in the
    // path, so each case checks both.
    struct Case {
        QString path;
        quint32 root;
        QString rest;
    };
    // A bare root name leaves an empty rest. A path with no root name, or one ending in a
    // backslash, is returned whole with root 0. An unknown root name gives root 0 but still loses
    // its first part.
    const Case cases[] = {
        {QStringLiteral("HKEY_CURRENT_USER"), 0x80000001u, QString()},
        {QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\A\\B"), 0x80000002u,
         QStringLiteral("SOFTWARE\\A\\B")},
        // No root name: left alone.
        {QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"), 0u,
         QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion")},
        // Ending in "\": left alone.
        {QStringLiteral("HKEY_USERS\\x\\"), 0u, QStringLiteral("HKEY_USERS\\x\\")},
        // A root name that is not known still gives up its part of the path.
        {QStringLiteral("HKEY_NOWHERE\\x"), 0u, QStringLiteral("x")},
    };
    // Each failure message carries the input path, so the failing case can be told apart from the
    // others.
    for (const Case& c : cases) {
        QString path = c.path;
        EXPECT_EQ(RegSplitPath(path), c.root) << c.path.toStdString();
        EXPECT_EQ(path, c.rest) << c.path.toStdString();
    }
}

TEST(RegistryValues, ReadsWritesAndRemovesInTheirOwnFile) {
    // An embedded zero with padding on both sides: the read stops at the zero and trims, so "
    // Name" comes back as "Name".
    const QString withZero = QStringLiteral("  Name") + QChar(0) + QStringLiteral("cut  ");
    // Three values are seeded under kCurrentVersion; the registry stays in scope to the end, so
    // every later write lands in its file.
    test::ScratchRegistry registry({{kCurrentVersion,
                                     {{QStringLiteral("ProductName"), text(withZero)},
                                      {QStringLiteral("Long"), text(QString(255, 'x'))},
                                      {QStringLiteral("UBR"), dword(-5)}}}});
    // Text values: cut at the zero, trimmed; a key with no such value is "Error".
    EXPECT_EQ(RegReadString(kCurrentVersion, QStringLiteral("productname")),
              QStringLiteral("Name"));
    EXPECT_EQ(RegReadString(kCurrentVersion, QStringLiteral("Missing")), kError);
    // 255 characters and the closing zero do not fit the 255-byte buffer.
    EXPECT_EQ(RegReadString(kCurrentVersion, QStringLiteral("Long")), kError);
    // UBR is a dword, so a text read of it fails with kError, just as a missing value does.
    EXPECT_EQ(RegReadString(kCurrentVersion, QStringLiteral("UBR")), kError);
    // The same value read as a number gives its signed decimal text.
    EXPECT_EQ(RegReadDword(kCurrentVersion, QStringLiteral("UBR")), QStringLiteral("-5"));
    // A type mismatch in the other direction also gives kError.
    EXPECT_EQ(RegReadDword(kCurrentVersion, QStringLiteral("ProductName")), kError);
    // No root: the empty text, not "Error".
    EXPECT_EQ(RegReadString(QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"),
                            QStringLiteral("ProductName")),
              QString());
    // A root name that is not known also gives the empty text. So a read has three outcomes: the
    // value, kError when the value is missing or of another type, and empty when the root cannot
    // be resolved.
    EXPECT_EQ(RegReadDword(QStringLiteral("HKEY_NOWHERE\\x"), QStringLiteral("v")), QString());

    // Written values live in the stand-in's own file, with "\" kept inside the key's name.
    const QString key = QStringLiteral("HKEY_CURRENT_USER\\Software\\Quillax\\Test");
    EXPECT_TRUE(RegWriteDword(key, QStringLiteral("Count"), 42));
    // The second write replaces the first rather than adding a second entry. The read below also
    // spells the key path in other cases, so key paths ignore case too.
    EXPECT_TRUE(RegWriteDword(key, QStringLiteral("count"), 43)); // names ignore case
    EXPECT_EQ(RegReadDword(QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\quillax\\test"),
                           QStringLiteral("COUNT")),
              QStringLiteral("43"));
    // The raw string holds JSON escaping, so the doubled backslash in the file stands for one
    // backslash in the key name.
    EXPECT_TRUE(test::ReadFile(registry.filePath())
                    .contains(R"("HKEY_CURRENT_USER\\Software\\Quillax\\Test")"));
    QString value;
    // GetKeyValue takes the root as a number and the key path without a root name, puts the text
    // into value and returns whether it was found.
    EXPECT_TRUE(GetKeyValue(kCurrentUser, QStringLiteral("Software\\Quillax\\Test"),
                            QStringLiteral("Count"), value));
    EXPECT_EQ(value, QStringLiteral("43"));
    // With no root name the write fails, in contrast to reads, which return the empty text.
    EXPECT_FALSE(RegWriteDword(QStringLiteral("Software\\NoRoot"), QStringLiteral("v"), 1));
    EXPECT_FALSE(RegWriteDword(kCurrentVersion, QStringLiteral("UBR"), 1)); // the system's own

    // The result of the removal is not checked here; the reads below show its effect.
    RegRemoveValue(kCurrentUser, QStringLiteral("Software\\Quillax\\Test"),
                   QStringLiteral("Count"));
    EXPECT_EQ(RegReadDword(key, QStringLiteral("Count")), kError);
    // A failed lookup returns false and also clears the out parameter, which held "43" before this
    // call.
    EXPECT_FALSE(GetKeyValue(kCurrentUser, QStringLiteral("Software\\Quillax\\Test"),
                             QStringLiteral("Count"), value));
    EXPECT_TRUE(value.isEmpty());
    RegRemoveValue(kCurrentUser, QStringLiteral("Nowhere"), QStringLiteral("x")); // silent

    // A damaged file reads as empty and is replaced by the next write.
    ASSERT_TRUE(test::WriteFile(registry.filePath(), QByteArray("\x00\xff{not json", 11)));
    // Damaged contents count as an empty registry: the value written earlier reads as kError.
    EXPECT_EQ(RegReadDword(key, QStringLiteral("Count")), kError);
    // The write succeeds and replaces the unreadable contents, so the next read finds the new
    // value.
    EXPECT_TRUE(RegWriteDword(key, QStringLiteral("Count"), 7));
    EXPECT_EQ(RegReadDword(key, QStringLiteral("Count")), QStringLiteral("7"));
}

// A file the program cannot read as its own still holds the user's other values: a write moves
// it aside whole and never over an earlier copy.
TEST(RegistryValues, DamagedFileIsMovedAsideBeforeAWrite) {
    const QString key = QStringLiteral("HKEY_CURRENT_USER\\Software\\Quillax\\Test");
    // A readable file with two keys, so the checks can tell whether a value outside the written
    // key survived.
    const QByteArray healthy =
        R"({"HKEY_CURRENT_USER\\Other": {"Keep": 5}, "HKEY_CURRENT_USER\\Software\\Quillax\\Test": {"Old": 1}})";
    struct Case {
        const char* what;
        QByteArray bytes;
        bool otherValuesKept; ///< the file could still be read, so its other values stay
    };
    // chopped(1) removes only the final brace. The padded case stays valid JSON but is too large
    // to be accepted. Only the last case still parses, so only there does the write keep the value
    // under the other key.
    const Case cases[] = {
        {"missing its last brace", healthy.chopped(1), false},
        {"not JSON at all", QByteArray("\x00\xff{not json", 11), false},
        {"a list, not an object", QByteArray("[1, 2, 3]"), false},
        {"larger than a registry file", "{\"pad\": \"" + QByteArray(1100 * 1024, 'x') + "\"}",
         false},
        {"the key's entry not a set of values",
         R"({"HKEY_CURRENT_USER\\Other": {"Keep": 5}, "HKEY_CURRENT_USER\\Software\\Quillax\\Test": 9})",
         true},
    };
    // Each case gets its own ScratchRegistry, so the copies moved aside by one case are never
    // counted in the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchRegistry registry;
        // Copies moved aside sit beside the registry file and are found by the name pattern on the
        // next line.
        const QDir folder = QFileInfo(registry.filePath()).absoluteDir();
        const QStringList asidePattern{QStringLiteral("registry.json.damaged-*")};
        ASSERT_TRUE(test::WriteFile(registry.filePath(), c.bytes));

        // The write succeeds despite the damage and is read back at once.
        EXPECT_TRUE(RegWriteDword(key, QStringLiteral("Count"), 7));
        EXPECT_EQ(RegReadDword(key, QStringLiteral("Count")), QStringLiteral("7"));
        EXPECT_EQ(RegReadDword(QStringLiteral("HKEY_CURRENT_USER\\Other"), QStringLiteral("Keep")),
                  c.otherValuesKept ? QStringLiteral("5") : kError);
        // Exactly one copy per move, and its hash equals the bytes the case wrote, so the file was
        // moved whole, not rewritten.
        const QStringList aside = folder.entryList(asidePattern, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        const QByteArray firstCopy = test::ReadFile(folder.filePath(aside.first()));
        EXPECT_EQ(QCryptographicHash::hash(firstCopy, QCryptographicHash::Sha256),
                  QCryptographicHash::hash(c.bytes, QCryptographicHash::Sha256));

        // Damaged again within the same second: a second copy, the first left as it was.
        ASSERT_TRUE(test::WriteFile(registry.filePath(), "{"));
        // A second damaged file with a second write, which must succeed again.
        EXPECT_TRUE(RegWriteDword(key, QStringLiteral("Count"), 8));
        EXPECT_EQ(RegReadDword(key, QStringLiteral("Count")), QStringLiteral("8"));
        // Two copies now, so a move within the same second picks a new name instead of reusing the
        // first one.
        EXPECT_EQ(folder.entryList(asidePattern, QDir::Files).size(), 2);
        // aside still holds the first copy's name from before the second write, so its unchanged
        // hash shows it was not overwritten.
        EXPECT_EQ(QCryptographicHash::hash(test::ReadFile(folder.filePath(aside.first())),
                                           QCryptographicHash::Sha256),
                  QCryptographicHash::hash(c.bytes, QCryptographicHash::Sha256));
    }

    // A sound file, or an empty one, is written in place: nothing is moved aside.
    for (const QByteArray& bytes : {healthy, QByteArray()}) {
        // A file that parses, and one of zero bytes, are not treated as damaged.
        test::ScratchRegistry registry;
        ASSERT_TRUE(test::WriteFile(registry.filePath(), bytes));
        EXPECT_TRUE(RegWriteDword(key, QStringLiteral("Count"), 3));
        EXPECT_EQ(RegReadDword(key, QStringLiteral("Count")), QStringLiteral("3"));
        // The healthy file keeps its earlier value "Old" beside the new one; the empty file never
        // had it, so the read gives kError.
        EXPECT_EQ(RegReadDword(key, QStringLiteral("Old")),
                  bytes.isEmpty() ? kError : QStringLiteral("1"));
        // No copy is moved aside for either file.
        EXPECT_TRUE(QFileInfo(registry.filePath())
                        .absoluteDir()
                        .entryList({QStringLiteral("registry.json.damaged-*")}, QDir::Files)
                        .isEmpty());
    }
}

// A full disk: the write fails and says so, and the values stored so far stay as they were.
TEST(RegistryValues, AFullDiskKeepsTheStoredValues) {
    const QString key = QStringLiteral("HKEY_CURRENT_USER\\Software\\Quillax\\Test");
    test::ScratchRegistry registry;
    ASSERT_TRUE(RegWriteDword(key, QStringLiteral("Count"), 7));
    // The hash of the file after one good write, kept so the failed write can be checked against
    // it.
    const QByteArray before = test::FileSha256(registry.filePath());
    {
        // The size limit holds only inside this block, so the checks after it run with room again.
        test::FileSizeLimit full(0);
        // With no room the write reports failure instead of claiming success.
        EXPECT_FALSE(RegWriteDword(key, QStringLiteral("Count"), 8));
    }
    // An identical hash shows that the failed write neither truncated nor partly rewrote the file.
    EXPECT_EQ(test::FileSha256(registry.filePath()), before);
    // The stored value is still the one from before the failed write.
    EXPECT_EQ(RegReadDword(key, QStringLiteral("Count")), QStringLiteral("7"));
}

TEST(SystemVersionText, ComposedByItsRules) {
    // kError in a field marks that field as absent, which is what changes the composed text.
    const QString error = kError;
    struct Case {
        const char* what;
        // Fields in order: ProductName, CurrentVersion, a build number, ReleaseId, BuildLab,
        // CSDVersion, UBR, as the case labels show.
        VersionKeyTexts keys;
        QString expected;
    };
    // The build part is the build number plus "." plus UBR when UBR is present (19045.3803).
    // Without UBR it is BuildLab plus " : " plus CSDVersion, or BuildLab alone when CSDVersion is
    // also absent. The version part is ReleaseId, or CurrentVersion when ReleaseId is absent
    // (6.7). Without ProductName the whole result is the edition text passed in.
    const Case cases[] = {
        {"current system",
         {QStringLiteral("Windows 10 Pro"), QStringLiteral("6.3"), QStringLiteral("19045"),
          QStringLiteral("2009"), QStringLiteral("19041.vb_release"), error,
          QStringLiteral("3803")},
         QStringLiteral("Windows 10 Pro 版本:2009 (内部版本:19045.3803)")},
        {"no UBR, a CSDVersion",
         {QStringLiteral("Microsoft Windows XP"), QStringLiteral("5.1"), QStringLiteral("2600"),
          QStringLiteral("2009"), QStringLiteral("2600.xpsp"), QStringLiteral("Service Pack 3"),
          error},
         QStringLiteral("Microsoft Windows XP 版本:2009 (内部版本:2600.xpsp : Service Pack 3)")},
        {"no UBR, no CSDVersion: BuildLab alone",
         {QStringLiteral("Debian GNU/Linux 12 (bookworm)"), QStringLiteral("6.1"),
          QStringLiteral("6.1.0-18-amd64"), QStringLiteral("12"), QStringLiteral("6.1.0-18-amd64"),
          error, error},
         QStringLiteral("Debian GNU/Linux 12 (bookworm) 版本:12 (内部版本:6.1.0-18-amd64)")},
        {"no ReleaseId: CurrentVersion",
         {QStringLiteral("Arch Linux"), QStringLiteral("6.7"), QStringLiteral("6.7.4-arch1-1"),
          error, QStringLiteral("6.7.4-arch1-1"), error, error},
         QStringLiteral("Arch Linux 版本:6.7 (内部版本:6.7.4-arch1-1)")},
        {"no ProductName: the edition text",
         {error, QStringLiteral("6.1"), QStringLiteral("x"), QStringLiteral("12"),
          QStringLiteral("x"), error, error},
         QStringLiteral("EDITION")},
    };
    // "EDITION" stands in for the edition text, so the last case shows it being returned
    // unchanged.
    for (const Case& c : cases) {
        EXPECT_EQ(ComposeSystemVersionText(c.keys, QStringLiteral("EDITION")), c.expected)
            << c.what;
    }
    // WithBitness appends the bitness in brackets to the text it is given.
    EXPECT_EQ(WithBitness(QStringLiteral("X"), QStringLiteral("64")), QStringLiteral("X[64位]"));
}

TEST(SystemVersionText, WindowsEditionTables) {
    // Builds inputs for platform 2 from a version triple; every other field keeps its default.
    const auto nt = [](quint32 major, quint32 minor, quint32 build) {
        EditionInputs in;
        in.platformId = 2;
        in.major = major;
        in.minor = minor;
        in.build = build;
        return in;
    };
    struct Case {
        EditionInputs in;
        QString expected;
    };
    std::vector<Case> cases;
    {
        // in is reused, so each case keeps the fields set before it. A four-part fileVersion
        // beginning with 10 names the system by that text alone. A 6.3 fileVersion gives 8.1 with
        // the file version in brackets. A three-part fileVersion is ignored, so the version fields
        // and editionCode 1 decide the text.
        EditionInputs in = nt(6, 3, 9600);
        in.fileVersion = QStringLiteral("10.0.19041.3636");
        cases.push_back({in, QStringLiteral("Windows 10.0.19041.3636")});
        in.fileVersion = QStringLiteral("6.3.9600.17415");
        cases.push_back({in, QStringLiteral("Windows 8.1 [6.3.9600.17415]")});
        in.fileVersion = QStringLiteral("6.1.7601"); // three parts: the version record decides
        in.editionCode = 1;
        cases.push_back({in, QStringLiteral("Windows 8.1 Ultimate Edition [Version: 6.3.9600]")});
    }
    {
        // Platforms 0 and 1 are named from major and minor, with servicePackText choosing the
        // variant. Each case changes only the fields it sets, so the Millennium case still carries
        // "A" and still expects its own name.
        EditionInputs in;
        in.platformId = 0;
        in.major = 7;
        cases.push_back({in, QStringLiteral("DOS [Version: 7.0.0]")});
        in.platformId = 1;
        in.major = 4;
        in.servicePackText = QStringLiteral("C");
        cases.push_back({in, QStringLiteral("Windows 95 OSR2 [Version: 4.0.0]")});
        in.minor = 10;
        in.servicePackText = QStringLiteral("A");
        cases.push_back({in, QStringLiteral("Windows 98 SE [Version: 4.10.0]")});
        in.minor = 90;
        cases.push_back({in, QStringLiteral("Windows Millennium Edition [Version: 4.90.0]")});
        // An unnamed minor gives an empty name, but the bracketed version is still appended after
        // a space.
        in.minor = 20; // not named: empty
        cases.push_back({in, QStringLiteral(" [Version: 4.20.0]")});
    }
    {
        // The suite mask picks the variant name, and servicePackMajor adds a service pack part;
        // with servicePackMinor set, the part becomes "2.1".
        EditionInputs in = nt(5, 1, 2600);
        in.suiteMask = 512;
        in.servicePackMajor = 3;
        cases.push_back({in, QStringLiteral("Windows XP Home Service Pack 3 [Version: 5.1.2600]")});
        in = nt(5, 2, 3790);
        in.suiteMask = 274;
        in.servicePackMajor = 2;
        in.servicePackMinor = 1;
        cases.push_back(
            {in, QStringLiteral("Windows Server 2003 R2 Enterprise Service Pack 2.1 [Version: "
                                "5.2.3790]")});
        in = nt(5, 0, 2195);
        in.suiteMask = 130; // masks compare whole
        cases.push_back({in, QStringLiteral("Windows 2000 [Version: 5.0.2195]")});
        in = nt(6, 1, 7601);
        // productType 3 with version 6.1 gives the server name, and editionCode 10 adds its
        // edition from the table.
        in.productType = 3;
        in.editionCode = 10;
        cases.push_back({in, QStringLiteral("Windows Server 2008 R2 Server Enterprise Edition "
                                            "(full installation) [Version: 6.1.7601]")});
        in = nt(6, 0, 6002);
        // The edition table gives this code the text in the expected string.
        in.editionCode = 0xABCDABCD;
        cases.push_back({in, QStringLiteral("Windows Vista Not activated product [Version: "
                                            "6.0.6002]")});
        in = nt(6, 9, 1);
        // The unknown-system name followed by an empty edition leaves two spaces before the
        // bracket.
        in.editionCode = 99; // not in the table: no edition
        cases.push_back({in, QStringLiteral("未知系统  [Version: 6.9.1]")});
        in = nt(4, 0, 1381);
        cases.push_back({in, QStringLiteral("Windows NT 4.0 [Version: 4.0.1381]")});
        in = nt(7, 0, 1); // major above 6: not named
        cases.push_back({in, QStringLiteral(" [Version: 7.0.1]")});
    }
    {
        EditionInputs in;
        // Any other platform id gives the fixed fallback text.
        in.platformId = 3;
        in.major = 6;
        in.minor = 1;
        in.build = 0;
        cases.push_back({in, QStringLiteral("Unknown System Version! [Version: 6.1.0]")});
    }
    for (const Case& c : cases) {
        EXPECT_EQ(ComposeWindowsEditionText(c.in), c.expected);
    }
    // EditionName looks codes up in a table: 28 has an entry and 29 gives the empty text.
    EXPECT_EQ(EditionName(28), QStringLiteral("Ultimate Edition (N)"));
    EXPECT_EQ(EditionName(29), QString());
}

TEST(SystemVersionText, FromOsReleaseAndUname) {
    const QByteArray debian = "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
                              "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n"
                              "VERSION=\"12 (bookworm)\"\nID=debian\n";
    // Release, version and machine, in the order uname reports them; the release supplies the
    // build part.
    const KernelFacts kernel{QStringLiteral("6.1.0-18-amd64"),
                             QStringLiteral("#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1"),
                             QStringLiteral("x86_64")};
    {
        // The registry is seeded from the parsed os-release and the kernel facts, and
        // GetSystemVersionText composes its text from those values: VERSION_ID "12" becomes the
        // version part.
        test::ScratchRegistry registry(SystemRegistryKeys(ParseOsRelease(debian), kernel));
        EXPECT_EQ(
            GetSystemVersionText(),
            QStringLiteral("Debian GNU/Linux 12 (bookworm) 版本:12 (内部版本:6.1.0-18-amd64)"));
    }
    {
        // A rolling release without VERSION_ID shows the kernel's major.minor.
        test::ScratchRegistry registry(
            SystemRegistryKeys(ParseOsRelease("NAME=\"Arch Linux\"\n"), kernel));
        // With no VERSION_ID the version part is the major.minor of the kernel release
        // "6.1.0-18-amd64", which is 6.1.
        EXPECT_EQ(GetSystemVersionText(),
                  QStringLiteral("Arch Linux 版本:6.1 (内部版本:6.1.0-18-amd64)"));
    }
    // Without a product name the fall-back text names no platform and gives the numbers.
    EXPECT_EQ(ComposeWindowsEditionText(EditionInputsFor(kernel)),
              QStringLiteral("Unknown System Version! [Version: 6.1.0]"));
    // Empty kernel facts give version 0.0.0 rather than failing.
    EXPECT_EQ(ComposeWindowsEditionText(EditionInputsFor(KernelFacts{})),
              QStringLiteral("Unknown System Version! [Version: 0.0.0]"));
    {
        // With no product name, GetSystemVersionText falls back to the edition text, as the
        // missing-ProductName rule above requires.
        test::ScratchRegistry registry(SystemRegistryKeys(OsRelease{}, kernel));
        EXPECT_EQ(GetSystemVersionText(), GetWindowsEditionText());
        EXPECT_TRUE(GetSystemVersionText().startsWith(QStringLiteral("Unknown System Version!")));
    }
}

TEST(OsRelease, MalformedAndHostileFilesGiveEmptyFields) {
    // Comment and blank lines are skipped, single quotes and CRLF endings are accepted, and
    // escaped double quotes are unescaped. A value with an unclosed quote, or an unquoted value
    // followed by a second word, leaves its field empty. Lines with no "=" or no key are ignored.
    const OsRelease quoted = ParseOsRelease(
        "# comment\n\nNAME='Fedora Linux'\r\nVERSION=\"39 (Workstation \\\"Edition\\\")\"\n"
        "PRETTY_NAME=\"unterminated\nVERSION_ID=39 trailing\nbroken line\n=novalue\n");
    EXPECT_EQ(quoted.name, QStringLiteral("Fedora Linux"));
    EXPECT_EQ(quoted.version, QStringLiteral("39 (Workstation \"Edition\")"));
    EXPECT_TRUE(quoted.prettyName.isEmpty());
    EXPECT_TRUE(quoted.versionId.isEmpty());
    // With no PRETTY_NAME, the product name is NAME and VERSION joined by a space.
    EXPECT_EQ(ProductNameOf(quoted), QStringLiteral("Fedora Linux 39 (Workstation \"Edition\")"));
    // Control characters inside a value are removed, so "A\x01\x02 B" becomes "A B".
    EXPECT_EQ(ParseOsRelease("PRETTY_NAME=\"A\x01\x02 B\"\n").prettyName, QStringLiteral("A B"));

    QTemporaryDir tmp;
    const QString missing = tmp.path() + QStringLiteral("/missing");
    // A missing file gives empty fields rather than an error.
    EXPECT_TRUE(ProductNameOf(ReadOsRelease(missing)).isEmpty());

    const QString binary = tmp.path() + QStringLiteral("/binary");
    // 70000 bytes from a fixed arithmetic pattern: more than the read limit and not line-shaped,
    // so nothing parses.
    QByteArray noise;
    for (int i = 0; i < 70000; ++i) {
        noise.append(static_cast<char>((i * 7919) % 256));
    }
    ASSERT_TRUE(test::WriteFile(binary, noise));
    EXPECT_TRUE(ProductNameOf(ReadOsRelease(binary)).isEmpty());

    // Only the first 64 KiB are read: a name after them is not seen.
    const QString huge = tmp.path() + QStringLiteral("/huge");
    // 70000 comment bytes push the line past the 65536-byte read limit.
    ASSERT_TRUE(test::WriteFile(huge, QByteArray(70000, '#') + "\nPRETTY_NAME=late\n"));
    EXPECT_TRUE(ReadOsRelease(huge).prettyName.isEmpty());

    // A pipe in its place is not opened, so nothing waits for a writer.
    const QString fifo = tmp.path() + QStringLiteral("/fifo");
    // Opening a FIFO for reading blocks until some writer opens it, so reading it at all would
    // stall the test.
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    EXPECT_TRUE(ProductNameOf(ReadOsRelease(fifo)).isEmpty());
    // A directory path also gives empty fields.
    EXPECT_TRUE(ProductNameOf(ReadOsRelease(tmp.path())).isEmpty()); // a folder
}

TEST(OsBitness, EverySixtyFourBitArchitectureGivesSixtyFour) {
    struct Case {
        const char* machine;
        bool process64;
        const char* expected;
    };
    // The known 64-bit machine names give "64". i686, armv7l and the empty name give "32". A
    // 64-bit process gives "64" whatever the machine name says.
    const Case cases[] = {
        {"x86_64", false, "64"}, {"aarch64", false, "64"}, {"ppc64le", false, "64"},
        {"s390x", false, "64"},  {"riscv64", false, "64"}, {"loongarch64", false, "64"},
        {"i686", false, "32"},   {"armv7l", false, "32"},  {"", false, "32"},
        {"i686", true, "64"}, // a 64-bit program runs on a 64-bit system
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OsBitnessFor(QString::fromLatin1(c.machine), c.process64),
                  QString::fromLatin1(c.expected))
            << c.machine;
    }
    // The check depends on the test binary's own build being 64-bit.
    EXPECT_EQ(GetOsBitness(), QStringLiteral("64")); // the tests are built 64-bit
}

TEST(BrowserEmulation, ValuesAndTheEntry) {
    struct Case {
        const char* version;
        bool forced;
        qint32 value;
    };
    // Version names match without case. Forced and unforced values differ except for IE7, and IE11
    // or an empty name gives 0.
    const Case cases[] = {
        {"IE10", true, 10001}, {"IE10", false, 10000}, {"ie9", true, 9999}, {"IE9", false, 9000},
        {"Ie8", true, 8888},   {"IE8", false, 8000},   {"IE7", true, 7000}, {"IE7", false, 7000},
        {"IE11", true, 0},     {"", false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BrowserEmulationValue(QString::fromLatin1(c.version), c.forced), c.value)
            << c.version << ' ' << c.forced;
    }

    test::ScratchRegistry registry;
    // The value is stored under the program's executable name.
    EXPECT_EQ(BrowserEmulationValueName(), QStringLiteral("quillax.exe"));
    const auto present = [] {
        return RegReadDword(kBrowserEmulationKey, BrowserEmulationValueName());
    };
    // Set returns true when it writes the value.
    EXPECT_TRUE(SetBrowserEmulation(QStringLiteral("IE10"), true));
    EXPECT_EQ(present(), QStringLiteral("10001"));
    // The same value already present returns false and writes nothing.
    EXPECT_FALSE(SetBrowserEmulation(QStringLiteral("IE10"), true)); // already so: not rewritten
    // A different stored value makes the next Set rewrite it and return true.
    ASSERT_TRUE(RegWriteDword(kBrowserEmulationKey, BrowserEmulationValueName(), 10000));
    EXPECT_TRUE(SetBrowserEmulation(QStringLiteral("IE10"), true));
    EXPECT_EQ(present(), QStringLiteral("10001"));
    EXPECT_TRUE(SetBrowserEmulation(QStringLiteral("ie9"), true));
    EXPECT_EQ(present(), QStringLiteral("9999"));
    // An unknown version removes the entry and returns false, so the read gives kError.
    EXPECT_FALSE(SetBrowserEmulation(QStringLiteral("IE6"), true)); // unknown: removed
    EXPECT_EQ(present(), kError);
    // The value lives in the stand-in's file, not in the settings.
    EXPECT_TRUE(test::ReadFile(registry.filePath()).contains("FEATURE_BROWSER_EMULATION"));
}
