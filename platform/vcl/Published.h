#pragma once
// Published properties: each class lists its stored properties by name, with typed setters and
// getters, so the form reader can apply a stored description without knowing the class.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "vcl/Classes.h"

// A stored property that cannot be applied: unknown name, wrong kind or out of range.
class EPropertyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A set's members, as stored: identifiers such as fsBold.
struct TPublishedSet {
    std::vector<std::string> Items;
    bool operator==(const TPublishedSet& Other) const { return Items == Other.Items; }
};
// Binary data, as stored (a picture, say).
struct TPublishedBinary {
    std::string Bytes;
    bool operator==(const TPublishedBinary& Other) const { return Bytes == Other.Bytes; }
};
// A bound event handler as a value. Handlers cannot be compared: two are equal only when both
// are unassigned.
struct TPublishedEvent {
    TNotifyEvent Handler;
    bool operator==(const TPublishedEvent& Other) const { return !Handler && !Other.Handler; }
};

// A stored value: text (also enumeration identifiers), integer, floating-point, Boolean, set,
// binary data or a bound event handler.
using TPublishedValue = std::variant<std::string, std::int64_t, double, bool, TPublishedSet,
                                     TPublishedBinary, TPublishedEvent>;

enum class TPublishedKind { String, Integer, Float, Boolean, Set, Binary, Event };

struct TPublishedProperty {
    const char* Name;
    TPublishedKind Kind;
    void (*Set)(TComponent& Instance, const TPublishedValue& Value);
    TPublishedValue (*Get)(const TComponent& Instance);
};

struct TPublishedTable {
    const TPublishedTable* Inherited; // the base class's table, or nullptr
    std::vector<TPublishedProperty> Properties;

    // Looks the name up here, then in the inherited tables; A to Z match either case.
    const TPublishedProperty* Find(const std::string& Name) const;
};

// Conversions for setters; each throws EPropertyError when the value has the wrong kind or range.
std::string AsString(const TPublishedValue& Value);
std::int64_t AsInteger(const TPublishedValue& Value);
std::int32_t AsInt32(const TPublishedValue& Value);
std::uint32_t AsUInt32(const TPublishedValue& Value);
double AsFloat(const TPublishedValue& Value); // integers are accepted too
bool AsBoolean(const TPublishedValue& Value);
const std::vector<std::string>& AsSet(const TPublishedValue& Value);
const std::string& AsBinary(const TPublishedValue& Value);
const TNotifyEvent& AsEvent(const TPublishedValue& Value);

// Sets a published property by name; throws EPropertyError for an unknown name.
void SetPublishedProperty(TComponent& Instance, const std::string& Name,
                          const TPublishedValue& Value);
TPublishedValue GetPublishedProperty(const TComponent& Instance, const std::string& Name);

namespace PublishedDetail {

template <class TSetter> struct TSetterOf;
template <class TClass, class TArg> struct TSetterOf<void (TClass::*)(TArg)> {
    using Class = TClass;
    using Value = std::decay_t<TArg>;
};

template <class T> T FromValue(const TPublishedValue& Value) {
    if constexpr (std::is_same_v<T, std::string>)
        return AsString(Value);
    else if constexpr (std::is_same_v<T, bool>)
        return AsBoolean(Value);
    else if constexpr (std::is_same_v<T, double>)
        return AsFloat(Value);
    else if constexpr (std::is_same_v<T, std::int32_t>)
        return AsInt32(Value);
    else {
        static_assert(std::is_same_v<T, std::uint32_t>, "no stored kind for this type");
        return AsUInt32(Value);
    }
}

template <class T> constexpr TPublishedKind KindOf() {
    if constexpr (std::is_same_v<T, std::string>)
        return TPublishedKind::String;
    else if constexpr (std::is_same_v<T, bool>)
        return TPublishedKind::Boolean;
    else if constexpr (std::is_same_v<T, double>)
        return TPublishedKind::Float;
    else
        return TPublishedKind::Integer;
}

template <class T> TPublishedValue ToValue(const T& Value) {
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>)
        return TPublishedValue(std::int64_t(Value));
    else
        return TPublishedValue(Value);
}

} // namespace PublishedDetail

// A property that is read and written through a plain getter and setter, its stored kind
// following the setter's argument: PublishedProperty<&TControl::Left, &TControl::SetLeft>("Left").
template <auto Getter, auto Setter> TPublishedProperty PublishedProperty(const char* Name) {
    using TSetter = PublishedDetail::TSetterOf<decltype(Setter)>;
    using TClass = typename TSetter::Class;
    using TValue = typename TSetter::Value;
    return {Name, PublishedDetail::KindOf<TValue>(),
            [](TComponent& Instance, const TPublishedValue& Value) {
                (static_cast<TClass&>(Instance).*Setter)(PublishedDetail::FromValue<TValue>(Value));
            },
            [](const TComponent& Instance) {
                return PublishedDetail::ToValue((static_cast<const TClass&>(Instance).*Getter)());
            }};
}
