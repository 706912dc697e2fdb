/*
 * Turns raw version numbers into a readable system name. SystemNameFor picks a branch by platform
 * id: 0 gives a fixed name, 1 goes to Windows9xName, 2 goes to WindowsNtName, and any other id
 * gets a fixed fallback text. WindowsNtName hands version 5.2 to Server2003Name and major 6 to
 * Version6Name, which appends the edition text from EditionName. Inputs that no branch knows yield
 * an empty string rather than a guess.
 */
#include "platform/SystemInfoTables.h"

namespace quillax {

QString EditionName(quint32 code) {
    // Built once, on the first call, and only read afterwards. A code missing from the table gives
    // an empty string through value(), so a caller that joins it to a prefix gets a name that ends
    // in a space.
    static const QHash<quint32, QString> names = {
        {0, QStringLiteral("An unknown product")},
        {1, QStringLiteral("Ultimate Edition")},
        {2, QStringLiteral("Home Basic Edition")},
        {3, QStringLiteral("Home Premium Edition")},
        {4, QStringLiteral("Enterprise Edition")},
        {5, QStringLiteral("Home Basic Edition (N)")},
        {6, QStringLiteral("Business Edition")},
        {7, QStringLiteral("Server Standard Edition (full installation)")},
        {8, QStringLiteral("Server Datacenter Edition (full installation)")},
        {9, QStringLiteral("Small Business Server")},
        {10, QStringLiteral("Server Enterprise Edition (full installation)")},
        {11, QStringLiteral("Starter Edition")},
        {12, QStringLiteral("Server Datacenter Edition (core installation)")},
        {13, QStringLiteral("Server Standard Edition (core installation)")},
        {14, QStringLiteral("Server Enterprise Edition (core installation)")},
        {15, QStringLiteral("Server Enterprise Edition for Itanium-based Systems")},
        {16, QStringLiteral("Business Edition (N)")},
        {17, QStringLiteral("Web Server Edition")},
        {18, QStringLiteral("Cluster Server Edition")},
        {19, QStringLiteral("Home Server Edition")},
        {20, QStringLiteral("Storage Server Express Edition")},
        {21, QStringLiteral("Storage Server Standard Edition")},
        {22, QStringLiteral("Storage Server Workgroup Edition")},
        {23, QStringLiteral("Storage Server Enterprise Edition")},
        {24, QStringLiteral("Server for Small Business Edition")},
        {25, QStringLiteral("Small Business Server Premium Edition")},
        {26, QStringLiteral("Home Premium Edition (N)")},
        {27, QStringLiteral("Enterprise Edition (N)")},
        {28, QStringLiteral("Ultimate Edition (N)")},
        {0xABCDABCD, QStringLiteral("Not activated product")},
    };
    return names.value(code);
}

namespace {

QString Windows9xName(const EditionInputs& in) {
    // Trimmed so that padded service-pack text such as " B " still matches the one-letter checks
    // below.
    const QString sp = in.servicePackText.trimmed();
    // Minor 0 with service-pack letter B or C names the later 95 release; any other letter, or
    // none, gives the plain name.
    if (in.minor == 0) {
        return sp == QLatin1String("C") || sp == QLatin1String("B")
                   ? QStringLiteral("Windows 95 OSR2")
                   : QStringLiteral("Windows 95");
    }
    if (in.minor == 10) {
        return sp == QLatin1String("A") ? QStringLiteral("Windows 98 SE")
                                        : QStringLiteral("Windows 98");
    }
    if (in.minor == 90) {
        return QStringLiteral("Windows Millennium Edition");
    }
    // Minors other than 0, 10 and 90 give an empty name.
    return {};
}

QString Server2003Name(int suiteMask) {
    // Only exact suite values match, so a mask with any other bit set falls to the generic name.
    switch (suiteMask) {
    case 0:
        return QStringLiteral("Windows Server 2003 Standard");
    case 2:
        return QStringLiteral("Windows Server 2003 Enterprise");
    case 128:
        return QStringLiteral("Windows Server 2003 Data center");
    case 274:
        return QStringLiteral("Windows Server 2003 R2 Enterprise");
    case 1024:
        return QStringLiteral("Windows Server 2003 Web Edition");
    default:
        return QStringLiteral("Windows Server 2003");
    }
}

QString Version6Name(const EditionInputs& in) {
    const QString edition = EditionName(in.editionCode);
    // Product type 3 is taken as a server, and it changes the name only for minors 0, 1 and 2.
    const bool server = in.productType == 3;
    switch (in.minor) {
    case 0:
        // Example: minor 0, type 3 and edition code 4 give "Windows Server 2008 Enterprise
        // Edition".
        return (server ? QStringLiteral("Windows Server 2008 ")
                       : QStringLiteral("Windows Vista ")) +
               edition;
    case 1:
        return server ? QStringLiteral("Windows Server 2008 R2") + QLatin1Char(' ') + edition
                      : QStringLiteral("Windows 7 ") + edition;
    case 2:
        return (server ? QStringLiteral("Windows Server 2012 ") : QStringLiteral("Windows 8 ")) +
               edition;
    case 3:
        return QStringLiteral("Windows 8.1 ") + edition;
    case 4:
        return QStringLiteral("Windows 10 ") + edition;
    default:
        // Any other minor gets a fixed prefix followed by the edition text.
        return QStringLiteral("未知系统 ") + edition;
    }
}

QString WindowsNtName(const EditionInputs& in) {
    // Majors 3 and 4 ignore the minor number entirely.
    if (in.major == 3) {
        return QStringLiteral("Windows NT 3.51");
    }
    if (in.major == 4) {
        return QStringLiteral("Windows NT 4.0");
    }
    if (in.major == 5 && in.minor == 0) {
        return in.suiteMask == 2     ? QStringLiteral("Windows 2000 Advanced")
               : in.suiteMask == 128 ? QStringLiteral("Windows 2000 Data center")
                                     : QStringLiteral("Windows 2000");
    }
    if (in.major == 5 && in.minor == 1) {
        return in.suiteMask == 0     ? QStringLiteral("Windows XP Professional")
               : in.suiteMask == 512 ? QStringLiteral("Windows XP Home")
                                     : QStringLiteral("Windows XP");
    }
    if (in.major == 5 && in.minor == 2) {
        return Server2003Name(in.suiteMask);
    }
    if (in.major == 6) {
        return Version6Name(in);
    }
    // Major 5 with a minor above 2, and majors outside 3 to 6, give an empty name.
    return {};
}

} // namespace

QString SystemNameFor(const EditionInputs& in) {
    switch (in.platformId) {
    case 0:
        return QStringLiteral("DOS");
    case 1:
        return Windows9xName(in);
    case 2:
        return WindowsNtName(in);
    default:
        return QStringLiteral("Unknown System Version!");
    }
}

} // namespace quillax
