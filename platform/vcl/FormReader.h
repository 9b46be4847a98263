#pragma once
// Applies a stored form description to a form: creates the children in the file's order through
// the registry of class names, applies each stored value in order through the published
// setters, points the form's published fields at the children and binds event handlers by name.

#include <string>

#include "vcl/Classes.h"
#include "vcl/FormParser.h"

using TComponentFactory = TComponent* (*)(TComponent* Owner);

// Makes ClassName known to the reader; registering a name again replaces its factory.
void RegisterComponentClass(const std::string& ClassName, TComponentFactory Factory);

template <typename T> void RegisterClass(const std::string& ClassName) {
    RegisterComponentClass(ClassName,
                           [](TComponent* Owner) -> TComponent* { return new T(Owner); });
}

// Reads Text (the stored description of a ClassName object) into Root. Throws EFormError, with
// the line and the object and property concerned, on any fault; the children made so far stay
// owned by Root.
void ReadComponent(TComponent& Root, const std::string& ClassName, const std::string& Text);
void ReadComponent(TComponent& Root, const std::string& ClassName, const TFormObject& Object);
