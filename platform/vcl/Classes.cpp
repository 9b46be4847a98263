/*
 * Keeps the ownership tree of components: construction with an owner appends the new component to
 * that owner's list, and destruction first deletes its own components, last first, then leaves its
 * owner's list. The published table exposes Name to the form reader.
 */
#include "vcl/Classes.h"

#include <algorithm>

#include "vcl/Published.h"

bool SameText(std::string_view A, std::string_view B) {
    // Only ASCII A to Z are folded, so other bytes must match exactly.
    auto Lower = [](char C) { return (C >= 'A' && C <= 'Z') ? char(C - 'A' + 'a') : C; };
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(),
                                              [&](char X, char Y) { return Lower(X) == Lower(Y); });
}

TComponent::TComponent(TComponent* AOwner) {
    if (AOwner)
        AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
    DestroyComponents();
    if (FOwner)
        FOwner->RemoveComponent(this);
}

TComponent* TComponent::FindComponent(const std::string& AName) const {
    // With duplicate names, the earliest inserted match wins.
    for (TComponent* C : FComponents)
        if (SameText(C->Name(), AName))
            return C;
    return nullptr;
}

const TPublishedTable& TComponent::ClassPublished() {
    // No parent table, and Name is the only published property.
    static const TPublishedTable Table{
        nullptr,
        {{"Name", TPublishedKind::String,
          [](TComponent& C, const TPublishedValue& V) { C.SetName(AsString(V)); },
          [](const TComponent& C) { return TPublishedValue(C.Name()); }}}};
    return Table;
}

const TPublishedTable& TComponent::Published() const {
    return ClassPublished();
}

void TComponent::DestroyComponents() {
    while (!FComponents.empty()) {
        TComponent* Last = FComponents.back();
        // Detaching first clears the child's FOwner, so its destructor skips RemoveComponent on
        // this list.
        RemoveComponent(Last);
        delete Last;
    }
}

void TComponent::InsertComponent(TComponent* AComponent) {
    FComponents.push_back(AComponent);
    AComponent->FOwner = this;
}

void TComponent::RemoveComponent(TComponent* AComponent) {
    auto It = std::find(FComponents.begin(), FComponents.end(), AComponent);
    if (It != FComponents.end())
        FComponents.erase(It);
    AComponent->FOwner = nullptr;
}
