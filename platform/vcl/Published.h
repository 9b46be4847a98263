#pragma once
// Published properties: each class lists its stored properties by name, with typed setters and
// getters, so the form reader can apply a stored description without knowing the class.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

class TComponent;

// A stored property that cannot be applied: unknown name, wrong kind or out of range.
class EPropertyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A stored value: text (also enumeration identifiers), integer, floating-point or Boolean.
using TPublishedValue = std::variant<std::string, std::int64_t, double, bool>;

enum class TPublishedKind { String, Integer, Float, Boolean };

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

// Sets a published property by name; throws EPropertyError for an unknown name.
void SetPublishedProperty(TComponent& Instance, const std::string& Name,
                          const TPublishedValue& Value);
TPublishedValue GetPublishedProperty(const TComponent& Instance, const std::string& Name);
