// An archive library with only the six entry points every library has: loaded under the
// name that must also have the two "Files" entry points, it is refused.

#include <cstdint>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT int32_t _OstUzpIsValid(const char16_t*) { return 1; }
FAKE_EXPORT int32_t _OstUzpExtractDir(const char16_t*, const char16_t*) { return 1; }
FAKE_EXPORT int32_t _OstUzpCompressDir(const char16_t*, const char16_t*) { return 1; }
FAKE_EXPORT int32_t _OstUzpExtract(void*) { return 1; }
FAKE_EXPORT int32_t _OstUzpExtractPart(void*) { return 1; }
FAKE_EXPORT int32_t _OstUzpCompress(void*) { return 1; }
