#pragma once
// Components and ownership: an owner destroys the components it owns, the last one first.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct TPublishedTable;
class TComponent;
// An event handler: a method of the form bound by name when the form is read.
using TNotifyEvent = std::function<void(TComponent* Sender)>;

// Whether two names are the same, the letters A to Z matching either case (component and
// property names, stored identifiers).
bool SameText(std::string_view A, std::string_view B);

class TComponent {
public:
    explicit TComponent(TComponent* AOwner);
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return FOwner; }
    const std::string& Name() const { return FName; }
    void SetName(const std::string& AName) { FName = AName; }

    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent* Components(int Index) const { return FComponents.at(Index); }
    // Finds an owned component by name, ignoring the case of A to Z; nullptr when there is none.
    TComponent* FindComponent(const std::string& AName) const;

    // The published properties of the object's class, for the form reader.
    virtual const TPublishedTable& Published() const;
    static const TPublishedTable& ClassPublished();

    // A published handler of this class by name (bound to this instance), or an empty function.
    virtual TNotifyEvent MethodAddress(const std::string& AName) { return nullptr; }
    // Points the published field of that name at Component; false when there is no such field.
    // Throws EPropertyError when the field's class does not fit the component.
    virtual bool SetPublishedField(const std::string& AName, TComponent* Component) {
        return false;
    }

protected:
    // Destroys the owned components, the last one first. Derived destructors that own parts the
    // components still refer to (a parent window, say) call it before they tear those down.
    void DestroyComponents();

private:
    void InsertComponent(TComponent* AComponent);
    void RemoveComponent(TComponent* AComponent);

    TComponent* FOwner = nullptr;
    std::string FName;
    std::vector<TComponent*> FComponents;
};
