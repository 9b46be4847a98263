/*
 * Resolves published-property names and converts stored values for setters. Set and Get look a
 * name up through the instance's table chain, then call that entry's function pointer. An unknown
 * name, a wrong variant alternative or an out-of-range integer each end in EPropertyError.
 */
#include "vcl/Published.h"

#include <limits>

#include "vcl/Classes.h"

namespace {

// Always throws, so the As functions that end by calling it need no return of their own.
[[noreturn]] void WrongKind(const char* Wanted) {
    throw EPropertyError(std::string("property value is not ") + Wanted);
}

const TPublishedProperty& Lookup(const TComponent& Instance, const std::string& Name) {
    const TPublishedProperty* P = Instance.Published().Find(Name);
    if (!P)
        throw EPropertyError("unknown property \"" + Name + "\" on \"" + Instance.Name() + "\"");
    return *P;
}

} // namespace

// Walks from the instance's own table up through Inherited, so a derived entry hides a base entry
// of the same name; the first SameText match wins.
const TPublishedProperty* TPublishedTable::Find(const std::string& Name) const {
    for (const TPublishedTable* T = this; T; T = T->Inherited)
        for (const TPublishedProperty& P : T->Properties)
            if (SameText(P.Name, Name))
                return &P;
    return nullptr;
}

std::string AsString(const TPublishedValue& Value) {
    if (auto* S = std::get_if<std::string>(&Value))
        return *S;
    WrongKind("a string");
}

std::int64_t AsInteger(const TPublishedValue& Value) {
    if (auto* I = std::get_if<std::int64_t>(&Value))
        return *I;
    WrongKind("an integer");
}

// Range is checked on the 64-bit value before narrowing, so 3000000000 is refused instead of
// wrapping to a negative number.
std::int32_t AsInt32(const TPublishedValue& Value) {
    std::int64_t I = AsInteger(Value);
    if (I < std::numeric_limits<std::int32_t>::min() ||
        I > std::numeric_limits<std::int32_t>::max())
        throw EPropertyError("integer property value out of range: " + std::to_string(I));
    return static_cast<std::int32_t>(I);
}

std::uint32_t AsUInt32(const TPublishedValue& Value) {
    std::int64_t I = AsInteger(Value);
    // Negative values are refused rather than wrapped, so -1 fails instead of becoming 0xFFFFFFFF.
    if (I < 0 || I > std::numeric_limits<std::uint32_t>::max())
        throw EPropertyError("unsigned property value out of range: " + std::to_string(I));
    return static_cast<std::uint32_t>(I);
}

// An integer is widened, so a stored 12 reads as 12.0.
double AsFloat(const TPublishedValue& Value) {
    if (auto* D = std::get_if<double>(&Value))
        return *D;
    if (auto* I = std::get_if<std::int64_t>(&Value))
        return static_cast<double>(*I);
    WrongKind("a number");
}

bool AsBoolean(const TPublishedValue& Value) {
    if (auto* B = std::get_if<bool>(&Value))
        return *B;
    WrongKind("a Boolean");
}

const std::vector<std::string>& AsSet(const TPublishedValue& Value) {
    if (auto* S = std::get_if<TPublishedSet>(&Value))
        return S->Items;
    WrongKind("a set");
}

const std::string& AsBinary(const TPublishedValue& Value) {
    if (auto* B = std::get_if<TPublishedBinary>(&Value))
        return B->Bytes;
    WrongKind("binary data");
}

const TNotifyEvent& AsEvent(const TPublishedValue& Value) {
    if (auto* E = std::get_if<TPublishedEvent>(&Value))
        return E->Handler;
    WrongKind("an event handler");
}

void SetPublishedProperty(TComponent& Instance, const std::string& Name,
                          const TPublishedValue& Value) {
    Lookup(Instance, Name).Set(Instance, Value);
}

TPublishedValue GetPublishedProperty(const TComponent& Instance, const std::string& Name) {
    return Lookup(Instance, Name).Get(Instance);
}
