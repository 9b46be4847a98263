/*
 * Native build's lookup of stored form descriptions. Each embedded form's registration object
 * copies its bytes into one map keyed by the upper-cased class name, and FindFormResource
 * upper-cases the same way, so the case of the name never matters.
 */
#include "vcl/FormResource.h"

#include <map>
#include <stdexcept>

#include "vcl/FormResourceEmbedded.h"
#include "winapi/FakeLog.h"

namespace {

std::string Upper(std::string S) {
    for (char& C : S)
        if (C >= 'a' && C <= 'z')
            C = char(C - 'a' + 'A');
    return S;
}

std::map<std::string, std::string>& Resources() {
    // A function-local static, so the map exists even when registration objects in other files run
    // during their own static initialisation.
    static std::map<std::string, std::string> Map;
    return Map;
}

} // namespace

TEmbeddedFormResource::TEmbeddedFormResource(const char* ClassName, const unsigned char* Data,
                                             std::size_t Size) {
    // Registering the same name again replaces the earlier bytes.
    Resources()[Upper(ClassName)] = std::string(reinterpret_cast<const char*>(Data), Size);
}

std::string FindFormResource(const std::string& ClassName) {
    Winapi::Fake::ThrowIfFailing("FindResource"); // a test's executable without the form
    auto It = Resources().find(Upper(ClassName));
    if (It == Resources().end())
        throw std::runtime_error("no stored form description for " + ClassName);
    return It->second;
}
