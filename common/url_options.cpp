/*
 * Turns a URL's query into a host property set. ParseURLOptions expands the "$" time shorthand,
 * splits the URL and lets URLTakesOptions refuse unsuitable forms; a refusal yields an empty set,
 * not null. ReadURLQuery then cuts the query into fields, decodes them and passes each pair to
 * StoreOption, which picks the property type. File URLs take another way to their query, because
 * the split leaves an opaque URL's query inside its path.
 */
#include "common/url_options.h"

#include <strings.h>

#include "common/decimal_text.h"
#include "common/host_objects.h"
#include "common/preference_lookup.h"
#include "common/url_time.h"

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsTimeOptionName(const char* name) {
    return strcasecmp(name, "Start") == 0 || strcasecmp(name, "End") == 0 ||
           strcasecmp(name, "Delay") == 0 || strcasecmp(name, "Duration") == 0;
}

// Empty text passes, as the loop never runs, so a bare name without "=" is stored as a number and
// not as a buffer.
bool IsAllDigits(const CQVSharedString& text) {
    const char* p = text.GetText();
    for (int32_t i = 0; i < text.GetLength(); ++i) {
        if (p[i] < '0' || p[i] > '9') return false;
    }
    return true;
}

void Trim(CQVSharedString* text) {
    text->TrimStart();
    text->TrimEnd();
}

QVRESULT StoreOption(IQVPropertySet* options, const CQVSharedString& name,
                     const CQVSharedString& value, bool quoted, IUnknown* context) {
    // Tested before the quotes are considered, so Start="1:30" is still read as a time: 1 minute
    // and 30 seconds, stored as 90000.
    if (IsTimeOptionName(name.GetText())) {
        return options->SetUInt32(name.GetText(), URLTimeToMilliseconds(value.GetText()));
    }
    if (!quoted && IsAllDigits(value)) {
        return options->SetUInt32(name.GetText(),
                                  static_cast<uint32_t>(ParseDecimalLong(value.GetText())));
    }
    IQVBuffer* buffer = nullptr;
    // The length includes the terminating zero, so the value "ab" makes a buffer of 3 bytes.
    QVRESULT result =
        CreateBufferFromBytes(&buffer, reinterpret_cast<const uint8_t*>(value.GetText()),
                              static_cast<uint32_t>(value.GetLength()) + 1, context);
    if (QV_SUCCEEDED(result)) result = options->SetBuffer(name.GetText(), buffer);
    // Drops the reference obtained here whether or not the set accepted the buffer.
    if (buffer != nullptr) buffer->Release();
    return result;
}

}  // namespace

bool DecodePercentEscapes(CQVSharedString* text) {
    if (text == nullptr || text->FindChar('%') < 0) return true;
    const char* in = text->GetText();
    int32_t length = text->GetLength();
    // The result never outgrows the input, since an escape shrinks three bytes to one and other
    // bytes are copied singly.
    char* out = new char[length + 1];
    if (out == nullptr) return false;
    int32_t n = 0;
    for (int32_t i = 0; i < length; ++i) {
        int high = -1;
        int low = -1;
        // Two bytes must remain after the "%" for an escape.
        if (in[i] == '%' && length - i > 2) {
            high = HexValue(in[i + 1]);
            low = HexValue(in[i + 2]);
        }
        // Both digits must be valid: "%41" gives 4 * 16 + 1 = 65, the letter A, and skips the two
        // digits, while "%4G" keeps its "%" and the loop goes on at the "4".
        if (high >= 0 && low >= 0) {
            out[n++] = static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out[n++] = in[i];
        }
    }
    out[n] = '\0';
    // Construction from the bytes stops at a decoded zero byte.
    CQVSharedString decoded(out, n);
    // An empty result is only right when the text begins with a decoded zero byte.
    bool made = decoded.GetLength() > 0 || out[0] == '\0';
    delete[] out;
    if (!made) return false;
    *text = decoded;
    return true;
}

bool URLTakesOptions(const URLParts& parts) {
    if (parts.m_ulKind == kURLFormNoScheme || !parts.m_bSchemeValid) return false;
    URLSchemeClass schemeClass = ClassifyURLScheme(parts.m_sScheme.GetText());
    bool server = schemeClass == kURLSchemeServer;
    bool authority = parts.m_ulKind == kURLFormAuthority;
    // An opaque file URL may go on because NormalizeFileURL can still give it the "//" form.
    if (parts.m_ulKind == kURLFormOpaque && schemeClass != kURLSchemeFile) return false;
    if (server && authority &&
        (parts.m_sHost.IsEmpty() || (parts.m_bHostInBrackets && parts.m_bHostMalformed))) {
        return false;
    }
    // An absent or unreadable port is -1 and passes; 65536 is the first value refused.
    if ((server || schemeClass == kURLSchemeKnown) && authority && parts.m_lPort > 65535) {
        return false;
    }
    if (schemeClass == kURLSchemeFile && parts.m_sPath.IsEmpty()) return false;
    return true;
}

QVRESULT ReadURLQuery(const CQVSharedString& query, IQVPropertySet* options, IUnknown* context) {
    if (options == nullptr) return QVR_FAIL;
    int32_t count = query.FieldCount('&');
    for (int32_t k = 1; k <= count; ++k) {
        CQVSharedString field = query.Field('&', k);
        int32_t equals = field.FindChar('=');
        CQVSharedString name = equals < 0 ? field : field.Prefix(equals);
        CQVSharedString value = equals < 0 ? CQVSharedString() : field.Substring(equals + 1);
        Trim(&name);
        Trim(&value);
        // Decoded only after the splitting, so an escaped "&" or "=" (%26, %3D) stays part of the
        // name or value instead of separating it.
        if (!DecodePercentEscapes(&name) || !DecodePercentEscapes(&value)) {
            return QVR_OUTOFMEMORY;
        }
        bool quoted = false;
        int32_t length = value.GetLength();
        // The length test keeps a single quote mark from serving as both ends. Escaped quotes
        // (%22) count too, as decoding has already happened.
        if (length >= 2 && value.GetText()[0] == '"' && value.GetText()[length - 1] == '"') {
            value = value.Substring(1, length - 2);
            Trim(&value);
            quoted = true;
        }
        QVRESULT result = StoreOption(options, name, value, quoted, context);
        if (QV_FAILED(result)) return result;
    }
    return QVR_OK;
}

IQVPropertySet* ParseURLOptions(const char* url, IUnknown* context) {
    if (url == nullptr) return nullptr;
    IQVPropertySet* options = nullptr;
    if (QV_FAILED(CreatePropertySet(&options, context)) || options == nullptr) return nullptr;

    CQVSharedString text(url);
    RewriteTimeShorthand(&text);
    URLParts parts;
    SplitURL(text, &parts);
    if (!URLTakesOptions(parts)) return options;

    CQVSharedString query = parts.m_sQuery;
    if (ClassifyURLScheme(parts.m_sScheme.GetText()) == kURLSchemeFile) {
        // The query is searched for in the text again because parts.m_sQuery stops at a "#", and
        // is empty for an opaque URL such as file:a.flv?start=5.
        NormalizeFileURL(&text);
        int32_t mark = text.FindChar('?');
        query = mark < 0 ? CQVSharedString() : text.Substring(mark + 1);
    }

    uint32_t ignore = 0;
    if (ReadPrefBool(context, "IgnoreURLOptions", &ignore) == QVR_OK && ignore != 0) {
        return options;
    }
    if (query.IsEmpty()) return options;

    // The options go into a new set, which takes the place of the empty one.
    options->Release();
    options = nullptr;
    if (QV_FAILED(CreatePropertySet(&options, context)) || options == nullptr) return nullptr;
    // The result is not passed on: after a failure the caller still gets the options stored before
    // it.
    ReadURLQuery(query, options, context);
    return options;
}
