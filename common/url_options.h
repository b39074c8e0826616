// Options passed in the query part of a request URL (clip.flv?start=1:30&ProcessTimeUnits=1),
// turned into a host property set with one property per option, under its name as written.
#ifndef COMMON_URL_OPTIONS_H
#define COMMON_URL_OPTIONS_H

#include "common/shared_string.h"
#include "common/url_parts.h"
#include "host/property_set.h"

// The option set of url, with one reference for the caller, or null when there is no URL
// text or no set could be created through the context's class factory.
//
// A trailing "$" time is first rewritten into "?start=". The set is empty when the URL has
// no valid scheme, is opaque (unless a file URL), is a server URL with an empty or malformed
// host, a server or other known URL with a port above 65535, a file URL without a path, when
// the preference "IgnoreURLOptions" is true, or when the query is empty. A file URL's query
// is everything after its first "?", "#" included.
//
// Names "Start", "End", "Delay" and "Duration" (any case) hold their value read as a time,
// in milliseconds; other unquoted values of digits only, or empty, hold their number; every
// other value is a buffer of its text and a zero byte.
[[nodiscard]] IQVPropertySet* ParseURLOptions(const char* url, IUnknown* context);

// Whether options are taken from a URL of these parts.
bool URLTakesOptions(const URLParts& parts);

// Replaces each "%" and two hexadecimal digits by the byte they give; any other "%" stays.
// The text ends at a decoded zero byte. False, with text unchanged, when an allocation
// fails.
bool DecodePercentEscapes(CQVSharedString* text);

// Reads the query's "&"-separated fields into options: name and value split at the first
// "=", trimmed, decoded, unquoted and stored by type. The first option that cannot be stored
// ends the reading; the ones before it stay. QVR_OK, or the failure that ended it.
QVRESULT ReadURLQuery(const CQVSharedString& query, IQVPropertySet* options, IUnknown* context);

#endif  // COMMON_URL_OPTIONS_H
