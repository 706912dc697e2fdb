/*
 * Checks the response-header helpers against tables of inputs and expected results. The helpers
 * map a Content-Type to a file extension, take the extension from a Content-Disposition file name,
 * and find that header in a raw response block. They also choose a type and charset from a whole
 * block, given the item's current type. Each table row is checked on its own and names its input
 * on failure, so one bad row does not hide the rest.
 */
#include "core/files/HeaderTypes.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace quillax;

namespace {
// Turns a UTF-8 literal into a QString, so the test tables can stay as plain char pointers.
QString q(const char* s) {
    return QString::fromUtf8(s);
}
} // namespace

// Rows cover case folding, a bare subtype, listed types, an unlisted major type giving its
// subtype, and a wildcard or empty subtype giving nothing. Others show the filter cutting an
// extension to its leading letters, and a value with more than one slash giving its major type.
TEST(ExtensionFromContentType, FollowsTheTableTheGeneralRuleAndTheFilter) {
    const std::pair<const char*, const char*> cases[] = {
        {"application/pdf", "pdf"},
        {"Application/PDF", "pdf"},
        {"pdf", "pdf"},
        {"text/html", "html"},
        {"text/plain", "txt"},
        {"image/tiff", "tif"},
        {"application/octet-stream", ""},
        {"application/*", ""},
        {"application/", ""},
        {"application/vnd.ms-powerpoint", "ppt"},
        {"application/vnd.rn-realmedia", "rm"},
        {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx"},
        {"application/x-excel", "xls"},
        {"image/g3fax", "g"},
        {"text/javascript", ""},
        {"application/x-gzip", "x"},
        {"image/pjpeg", "pjpeg"},
        {"image/x-icon", "ico"},
        {"video/mpeg4", "mp"}, // the filter keeps the leading letters of "mp4"
        {"audio/x-mpegurl", "mpeg"},
        {"message/rfc822", "mht"},
        {" application / x - shockwave - flash ", "swf"}, // spaces inside the subtype go
        {"foo/bar", "bar"},                               // an unlisted major type
        {"foo/*", ""},
        {"a/b/c", "a"}, // more than one "/": the major type
        {"", ""},
    };
    // Streaming the value after the assertion makes a failing row report which input it was.
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(ExtensionFromContentType(q(value)), q(expected)) << value;
    }
}

// In "FILENAME='paper.PDF1'" the case is kept and the filter cuts the trailing digit, giving
// "PDF". An over-long extension, the filename* form and a name without a dot give nothing. A later
// parameter ends the name. Tabs and line breaks inside the name are dropped before the extension
// is read.
TEST(ContentDisposition, TheFileNamesExtensionThroughTheFilter) {
    const std::pair<const char*, const char*> cases[] = {
        {"attachment; filename=\"a.caj\"", "caj"},
        {"attachment; FILENAME='paper.PDF1'", "PDF"},
        {"attachment; filename=data.abcdefg", ""},
        {"attachment; filename*=UTF-8''x.pdf", ""},
        {"inline; filename=report.v2.doc; size=100", "doc"},
        {"attachment; filename=noextension", ""},
        {"attachment; filename=\"a\tb.p\r\ndf\"", "pdf"},
        {"", ""},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(extensionFromContentDisposition(q(value)), q(expected)) << value;
    }
    // The header is matched in any case, even with leading spaces on its line, and its value comes
    // back trimmed. A block without it yields a null QString.
    const QString block =
        q("HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\n  CONTENT-DISPOSITION:  "
          "attachment; filename=x.pdf  \r\nContent-Length: 5");
    EXPECT_EQ(contentDispositionFromHeaders(block), q("attachment; filename=x.pdf"));
    EXPECT_EQ(contentDispositionFromHeaders(q("HTTP/1.1 200 OK\r\n")), QString());
}

// text/javascript gives "htm" only when charset is its first parameter. Otherwise the current type
// is kept and the charset stays empty. A missing or empty Content-Type also keeps the current
// type.
TEST(DecideTypeFromHeaders, ContentTypeThenDispositionThenCharset) {
    struct Case {
        const char* headers;
        const char* current;
        const char* type;
        const char* charset;
    };
    const Case cases[] = {
        {"Content-Type: application/pdf", "xxx", "pdf", ""},
        {"Content-Type: application/octet-stream\r\nContent-Disposition: attachment; "
         "filename=\"a.caj\"",
         "pdf", "caj", ""},
        {"Content-Type: text/xyz; charset=gbk", "pdf", "xyz", "gbk"},
        {"Content-Type: text/javascript; charset=utf-8", "pdf", "htm", "utf-8"},
        {"Content-Type: text/javascript", "pdf", "pdf", ""},
        {"Content-Type: text/javascript;charset=UTF-8", "", "htm", "UTF-8"},
        {"Content-Type: text/javascript; boundary=x; charset=utf-8", "pdf", "pdf", ""},
        {"Content-Length: 10", "doc", "doc", ""},
        {"Content-Type: ", "doc", "doc", ""},
    };
    for (const Case& c : cases) {
        // The status line is prepended so each row is parsed as a full response block.
        const QString block = q("HTTP/1.1 200 OK\r\n") + q(c.headers);
        const HeaderTypeDecision d = DecideTypeFromHeaders(block, q(c.current));
        EXPECT_EQ(d.type, q(c.type)) << c.headers;
        EXPECT_EQ(d.charset, q(c.charset)) << c.headers;
    }
}

TEST(StripLineBreaks, RemovesBreaksNulAndTabsThenTrims) {
    // The NUL goes along with CR, LF and tab, and the outer spaces are trimmed, leaving "abcde".
    EXPECT_EQ(StripLineBreaks(q("  a\r\nb\nc\rd\te  ") + QChar(u'\0')), q("abcde"));
}
