// A URL split into its parts (RFC 3986, 3: scheme ":" ["//" authority] path ["?" query]
// ["#" fragment]), and the classes of schemes that decide how options are taken from it.
#ifndef COMMON_URL_PARTS_H
#define COMMON_URL_PARTS_H

#include <cstdint>

#include "common/shared_string.h"

// The form of a URL.
enum : uint32_t {
    kURLFormOpaque = 0,        // the ":" after the scheme is not followed by "/"
    kURLFormAuthority = 1,     // the ":" is followed by "//"
    kURLFormAbsolutePath = 2,  // the ":" is followed by a single "/"
    kURLFormNoScheme = 3,
};

enum URLSchemeClass : uint32_t {
    kURLSchemeServer,   // http, chttp, https, zqm, rtsp, rtspt, rtspu
    kURLSchemeKnown,    // mms, zelto-sdp, prod, mpts
    kURLSchemeFile,     // file, fd
    kURLSchemeUnlisted  // any other
};

struct URLParts {
    uint32_t m_ulKind = kURLFormNoScheme;
    bool m_bSchemeValid = false;  // a letter, then letters, digits, "+", "-" and "."
    CQVSharedString m_sScheme;
    CQVSharedString m_sUser;
    CQVSharedString m_sHost;
    bool m_bHostInBrackets = false;
    // A bracketed host that lacks its "]", or holds other than hexadecimal digits, "." and
    // ":", or no ":" at all.
    bool m_bHostMalformed = false;
    int32_t m_lPort = -1;  // -1 when none
    CQVSharedString m_sPath;
    CQVSharedString m_sQuery;
    CQVSharedString m_sFragment;
};

// Splits url. The port counts only when it is 1 to 10 digits of a value at most 2147483647;
// otherwise it is ignored. A "[" without its "]" ends the split: no path and no query.
void SplitURL(const CQVSharedString& url, URLParts* parts);

// Scheme names compare case-insensitively.
URLSchemeClass ClassifyURLScheme(const char* scheme);

// Brings a file URL into the form with an authority: an opaque one (or one with a single
// "/") gains "//" after its ":", and a host other than exactly "localhost" moves into the
// path (file://server/a.flv becomes file:///server/a.flv). False, with url unchanged, when an
// allocation fails.
bool NormalizeFileURL(CQVSharedString* url);

#endif  // COMMON_URL_PARTS_H
