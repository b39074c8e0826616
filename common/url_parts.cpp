/*
 * Cuts a URL into its parts from left to right and classifies its scheme. SplitURL settles the
 * form from the bytes after the first ":", then moves pos past user, host and port and leaves the
 * remainder to SplitPathQueryFragment. Odd input raises no error: the validity flags and a port of
 * -1 record it for the caller to judge. NormalizeFileURL builds on the same split to rewrite a
 * URL's authority.
 */
#include "common/url_parts.h"

#include <strings.h>

#include <cstring>

namespace {

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Index of the first byte at or after start that is one of stops, or length.
int32_t FindFirstOf(const char* text, int32_t length, int32_t start, const char* stops) {
    // A zero byte would end the search as well, since strchr also matches the terminator of stops.
    int32_t i = start;
    while (i < length && std::strchr(stops, text[i]) == nullptr) ++i;
    return i;
}

bool IsValidScheme(const char* text, int32_t length) {
    // The length comes first: in "://host" the scheme is empty and text[0] is already the ":".
    if (length == 0 || !IsAsciiLetter(text[0])) return false;
    for (int32_t i = 1; i < length; ++i) {
        char c = text[i];
        if (!IsAsciiLetter(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

// Hexadecimal digits, "." and ":", with at least one ":" (an IPv6 or IPvFuture literal).
bool IsValidBracketedHost(const char* text, int32_t length) {
    bool colon = false;
    for (int32_t i = 0; i < length; ++i) {
        char c = text[i];
        if (c == ':') {
            colon = true;
        } else if (!IsHexDigit(c) && c != '.') {
            return false;
        }
    }
    return colon;
}

// The port value, or -1 when the text is not 1 to 10 digits of at most 2147483647.
int32_t ReadPort(const char* text, int32_t length) {
    // Ten digits at most keep the 64-bit sum from overflowing; the range is checked once at the
    // end, so 2147483648 gives -1. Leading zeros count as digits: "0080" is 80.
    if (length < 1 || length > 10) return -1;
    int64_t value = 0;
    for (int32_t i = 0; i < length; ++i) {
        if (!IsDigit(text[i])) return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value > INT32_MAX ? -1 : static_cast<int32_t>(value);
}

// Path, then "?" query, then "#" fragment, from start.
void SplitPathQueryFragment(const CQVSharedString& url, int32_t start, URLParts* parts) {
    const char* text = url.GetText();
    int32_t length = url.GetLength();
    // Whichever mark comes first decides: in "a?b#c" the query is "b", but in "a#b?c" there is no
    // query and the fragment is "b?c".
    int32_t end = FindFirstOf(text, length, start, "?#");
    parts->m_sPath = url.Substring(start, end - start);
    if (end < length && text[end] == '?') {
        int32_t queryEnd = FindFirstOf(text, length, end + 1, "#");
        parts->m_sQuery = url.Substring(end + 1, queryEnd - end - 1);
        end = queryEnd;
    }
    if (end < length) parts->m_sFragment = url.Substring(end + 1);
}

}  // namespace

void SplitURL(const CQVSharedString& url, URLParts* parts) {
    if (parts == nullptr) return;
    *parts = URLParts();
    const char* text = url.GetText();
    int32_t length = url.GetLength();

    // A "/", "?" or "#" before the first ":" means there is no scheme, so the colon in
    // "clip.flv?start=1:30" is not mistaken for the end of one.
    int32_t schemeEnd = FindFirstOf(text, length, 0, ":/?#");
    if (schemeEnd == length || text[schemeEnd] != ':') {
        parts->m_ulKind = kURLFormNoScheme;
        SplitPathQueryFragment(url, 0, parts);
        return;
    }
    parts->m_sScheme = url.Prefix(schemeEnd);
    parts->m_bSchemeValid = IsValidScheme(text, schemeEnd);
    int32_t pos = schemeEnd + 1;

    if (pos >= length || text[pos] != '/') {
        parts->m_ulKind = kURLFormOpaque;
        // Everything after the ":" becomes the path, "?" and "#" included, so the query stays
        // empty: "file:a.flv?x=1" has the path "a.flv?x=1".
        parts->m_sPath = url.Substring(pos);
        return;
    }
    if (pos + 1 >= length || text[pos + 1] != '/') {
        parts->m_ulKind = kURLFormAbsolutePath;
        SplitPathQueryFragment(url, pos, parts);
        return;
    }
    parts->m_ulKind = kURLFormAuthority;
    pos += 2;

    // User information: up to an "@" met before any "/".
    for (int32_t i = pos; i < length && text[i] != '/'; ++i) {
        if (text[i] == '@') {
            // Taken off before the host is searched for, since it may hold a ":" of its own:
            // "u:p@h:80" gives user "u:p", host "h" and port 80.
            parts->m_sUser = url.Substring(pos, i - pos);
            pos = i + 1;
            break;
        }
    }

    if (pos < length && text[pos] == '[') {
        parts->m_bHostInBrackets = true;
        // A "[" at the very end leaves zero bytes to search, which counts as a missing "]".
        const void* close = std::memchr(text + pos + 1, ']', length - pos - 1);
        if (close == nullptr) {
            parts->m_bHostMalformed = true;
            parts->m_sHost = url.Substring(pos + 1);
            return;
        }
        int32_t closeAt = static_cast<int32_t>(static_cast<const char*>(close) - text);
        parts->m_sHost = url.Substring(pos + 1, closeAt - pos - 1);
        parts->m_bHostMalformed = !IsValidBracketedHost(text + pos + 1, closeAt - pos - 1);
        pos = closeAt + 1;
    } else {
        int32_t hostEnd = FindFirstOf(text, length, pos, ":/?#");
        parts->m_sHost = url.Substring(pos, hostEnd - pos);
        pos = hostEnd;
    }

    if (pos < length && text[pos] == ':') {
        // The port's end is found by the next delimiter and not by its digits, so "h:80a/x" loses
        // the port but still gets the path "/x".
        int32_t portEnd = FindFirstOf(text, length, pos + 1, "/?#");
        parts->m_lPort = ReadPort(text + pos + 1, portEnd - pos - 1);
        pos = portEnd;
    }
    SplitPathQueryFragment(url, pos, parts);
}

URLSchemeClass ClassifyURLScheme(const char* scheme) {
    static const char* const kServer[] = {"http", "chttp", "https", "zqm",
                                          "rtsp", "rtspt", "rtspu"};
    static const char* const kKnown[] = {"mms", "zelto-sdp", "prod", "mpts"};
    static const char* const kFile[] = {"file", "fd"};
    if (scheme == nullptr) return kURLSchemeUnlisted;
    for (const char* name : kServer) {
        // Whole names are compared, so "https" does not match at "http" and the order within a
        // list does not matter.
        if (strcasecmp(scheme, name) == 0) return kURLSchemeServer;
    }
    for (const char* name : kKnown) {
        if (strcasecmp(scheme, name) == 0) return kURLSchemeKnown;
    }
    for (const char* name : kFile) {
        if (strcasecmp(scheme, name) == 0) return kURLSchemeFile;
    }
    return kURLSchemeUnlisted;
}

bool NormalizeFileURL(CQVSharedString* url) {
    if (url == nullptr) return false;
    URLParts parts;
    SplitURL(*url, &parts);
    if (parts.m_ulKind == kURLFormNoScheme) return true;
    const char* text = url->GetText();
    int32_t length = url->GetLength();
    int32_t afterColon = parts.m_sScheme.GetLength() + 1;
    CQVSharedString normal = url->Prefix(afterColon);
    if (parts.m_ulKind == kURLFormAuthority) {
        int32_t authorityStart = afterColon + 2;
        int32_t authorityEnd = FindFirstOf(text, length, authorityStart, "/?#");
        // An empty authority is already in the wanted form. The comparison is case-sensitive, so
        // "LOCALHOST" is moved into the path like any other host.
        if (authorityEnd == authorityStart ||
            std::strcmp(parts.m_sHost.GetText(), "localhost") == 0) {
            return true;
        }
        // The authority becomes the first segment of the path.
        normal.Append("///");
        // Skips the old "//", which the "///" just appended replaces.
        afterColon = authorityStart;
    } else {
        normal.Append("//");
    }
    normal.Append(text + afterColon, length - afterColon);
    // A complete rewrite is longer than the input by one byte (host moved) or two ("//" gained),
    // so a text that has not grown shows that an append failed.
    if (normal.GetLength() <= length) return false;  // an allocation failed
    *url = normal;
    // A URL that has just gained its "//" may now show a host to move.
    return parts.m_ulKind == kURLFormAuthority || NormalizeFileURL(url);
}
