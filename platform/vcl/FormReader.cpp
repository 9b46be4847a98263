/*
 * Builds live components from a parsed form. ReadRoot checks the class and names the root, then
 * ReadBody applies an object's properties in file order before making its children, recursively.
 * Children are made through a class-name registry, owned by the root, parented to the enclosing
 * windowed control and bound to the root's published field of their name. Each form value is
 * converted by the kind of the target property and set through the property table; failures are
 * rethrown as EFormError carrying the line and an Object.Property name.
 */
#include "vcl/FormReader.h"

#include <map>

#include "vcl/Controls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Published.h"
#include "vcl/StdCtrls.h"

namespace {

// A function-local static, so the map exists before its first use, even from registrations made
// while other files are statically initialised; three classes are built in.
std::map<std::string, TComponentFactory>& Registry() {
    static std::map<std::string, TComponentFactory> Classes = {
        {"TLabel", [](TComponent* Owner) -> TComponent* { return new TLabel(Owner); }},
        {"TImage", [](TComponent* Owner) -> TComponent* { return new TImage(Owner); }},
        {"TTimer", [](TComponent* Owner) -> TComponent* { return new TTimer(Owner); }},
    };
    return Classes;
}

class TReader {
public:
    explicit TReader(TComponent& Root) : FRoot(Root) {}

    void ReadRoot(const std::string& ClassName, const TFormObject& Object) {
        // An exact, case-sensitive comparison of class names.
        if (Object.ClassName != ClassName)
            throw EFormError(Object.Line, "object " + Object.Name + " is of class " +
                                              Object.ClassName + ", the form is " + ClassName);
        FRoot.SetName(Object.Name);
        ReadBody(FRoot, Object);
    }

private:
    TComponent& FRoot;

    // All of an object's properties are set before its children are made, so a parent's Font is
    // already in place when a child's SetParent adopts it.
    void ReadBody(TComponent& Component, const TFormObject& Object) {
        for (const TFormProperty& Property : Object.Properties)
            Apply(Component, Object, Property);
        for (const TFormObject& Child : Object.Children)
            ReadChild(Component, Child);
    }

    void ReadChild(TComponent& Enclosing, const TFormObject& Object) {
        auto It = Registry().find(Object.ClassName);
        if (It == Registry().end())
            throw EFormError(Object.Line,
                             "object " + Object.Name + ": unknown class " + Object.ClassName);
        // Looked up on the root, so object names must be unique across the whole form, not only
        // among siblings.
        if (FRoot.FindComponent(Object.Name))
            throw EFormError(Object.Line, "object " + Object.Name + " appears twice");
        // The owner is always the root, whatever object encloses the child.
        TComponent* Child = It->second(&FRoot);
        try {
            Child->SetName(Object.Name);
            auto* Control = dynamic_cast<TControl*>(Child);
            auto* Parent = dynamic_cast<TWinControl*>(&Enclosing);
            // Components that are not controls, such as TTimer, and controls inside a non-windowed
            // object get no parent.
            if (Control && Parent)
                Control->SetParent(Parent);
            // A child without a published field of its name is still made and owned.
            FRoot.SetPublishedField(Object.Name, Child);
        } catch (const std::exception& E) {
            throw EFormError(Object.Line, "object " + Object.Name + ": " + E.what());
        }
        // Read outside the try, so errors from the body already carry their own line and pass out
        // unchanged.
        ReadBody(*Child, Object);
    }

    TPublishedValue Convert(const TPublishedProperty& Target, const TFormValue& Value,
                            const std::string& Where, int Line) {
        // Values that are not identifiers map straight across whatever the target kind; only
        // identifiers are interpreted by the target.
        switch (Value.Kind) {
        case TFormValueKind::Integer:
            return Value.Integer;
        case TFormValueKind::Float:
            return Value.Float;
        case TFormValueKind::String:
            return Value.Text;
        case TFormValueKind::Set:
            return TPublishedSet{Value.Items};
        case TFormValueKind::Binary:
            return TPublishedBinary{Value.Text};
        case TFormValueKind::Identifier:
            break;
        }
        if (Target.Kind == TPublishedKind::Boolean) {
            if (SameText(Value.Text, "True"))
                return true;
            if (SameText(Value.Text, "False"))
                return false;
            throw EFormError(Line, Where + ": True or False expected, found " + Value.Text);
        }
        if (Target.Kind == TPublishedKind::Event) {
            TNotifyEvent Handler = FRoot.MethodAddress(Value.Text);
            if (!Handler)
                throw EFormError(Line, Where + ": " + FRoot.Name() + " has no published handler " +
                                           Value.Text);
            return TPublishedEvent{Handler};
        }
        // Any other identifier is passed on as text, as with clWhite for Font.Color, whose setter
        // resolves it.
        return Value.Text;
    }

    void Apply(TComponent& Component, const TFormObject& Object, const TFormProperty& Property) {
        std::string Where = Object.Name + "." + Property.Name;
        // An unknown property fails before its value is converted.
        const TPublishedProperty* Target = Component.Published().Find(Property.Name);
        if (!Target)
            throw EFormError(Property.Line,
                             Where + ": unknown property of class " + Object.ClassName);
        TPublishedValue Value = Convert(*Target, Property.Value, Where, Property.Line);
        try {
            Target->Set(Component, Value);
        } catch (const std::exception& E) {
            // Setter failures gain the value, e.g. "Label1.Font.Height: <message> (integer 5)".
            throw EFormError(Property.Line, Where + ": " + E.what() + " (" +
                                                DescribeFormValue(Property.Value) + ")");
        }
    }
};

} // namespace

void RegisterComponentClass(const std::string& ClassName, TComponentFactory Factory) {
    // Replaces any factory already registered under the same name, built-in ones included.
    Registry()[ClassName] = Factory;
}

void ReadComponent(TComponent& Root, const std::string& ClassName, const TFormObject& Object) {
    TReader(Root).ReadRoot(ClassName, Object);
}

void ReadComponent(TComponent& Root, const std::string& ClassName, const std::string& Text) {
    // Parse errors are already EFormError and pass straight out, before any component is touched.
    ReadComponent(Root, ClassName, ParseFormText(Text));
}
