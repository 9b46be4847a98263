#include "SignatureCases.h"

#include <algorithm>
#include <cctype>
#include <ostream>

#include "CheckNewUpdates.h"
#include "SignatureVectors.h"

namespace {

using C = TSignatureCheck;

// P-256's group order n, and n - 1 and n + 1, as signature halves.
const std::string Order = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551";
const std::string OrderLess1 = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632550";
const std::string OrderPlus1 = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632552";
const std::string Zero(64, '0');

tstringarray Split(const std::string& Answer) {
    tstringarray Fields(1);
    for (char Ch : Answer) {
        if (Ch == '~')
            Fields.emplace_back();
        else
            Fields.back() += Ch;
    }
    return Fields;
}

std::string Join(const tstringarray& Fields) {
    std::string Text;
    for (std::size_t I = 0; I < Fields.size(); ++I)
        Text += (I ? "~" : "") + Fields[I];
    return Text;
}

std::string WithField(const std::string& Answer, std::size_t Index, const std::string& Value) {
    tstringarray Fields = Split(Answer);
    Fields.at(Index) = Value;
    return Join(Fields);
}

std::string Field(const std::string& Answer, std::size_t Index) {
    return Split(Answer).at(Index);
}

// One byte of the text changed, still printable and without a tilde.
std::string OneByteChanged(std::string Text) {
    char& Ch = Text.at(Text.size() / 2);
    Ch = static_cast<char>(Ch ^ 0x01);
    return Text;
}

// A hex text with its last digit changed to another lowercase hex digit.
std::string LastDigitChanged(std::string Hex) {
    Hex.back() = Hex.back() == '0' ? '1' : '0';
    return Hex;
}

std::string Upper(std::string Text) {
    std::transform(Text.begin(), Text.end(), Text.begin(),
                   [](unsigned char Ch) { return static_cast<char>(std::toupper(Ch)); });
    return Text;
}

std::string WithSignature(const std::string& R, const std::string& S) {
    return WithField(Vectors::YesNo, 5, R + S);
}
std::string R() {
    return Field(Vectors::YesNo, 5).substr(0, 64);
}
std::string S() {
    return Field(Vectors::YesNo, 5).substr(64);
}

// The target's last byte moved to the front of the message: the same characters in the same
// order, split differently.
std::string ByteMovedBetweenFields() {
    const std::string Target = Field(Vectors::YesNo, 1);
    const std::string Message = Field(Vectors::YesNo, 2);
    return WithField(WithField(Vectors::YesNo, 1, Target.substr(0, Target.size() - 1)), 2,
                     Target.back() + Message);
}

TQuerySettings Query() {
    return {};
}
TQuerySettings Licence(const std::string& Value) {
    TQuerySettings Q;
    Q.Licence = Value;
    return Q;
}
TQuerySettings Software(const std::string& Value) {
    TQuerySettings Q;
    Q.Software = Value;
    return Q;
}
TQuerySettings Server(const std::string& Value) {
    TQuerySettings Q;
    Q.Server = Value;
    return Q;
}
TQuerySettings Version(std::uint32_t Major, std::uint32_t Minor) {
    TQuerySettings Q;
    Q.Major = Major;
    Q.Minor = Minor;
    return Q;
}

std::vector<TSignatureRow> MakeRows() {
    const std::string Key = Vectors::TestKey;
    const std::string YesNo = Vectors::YesNo;
    const std::string Unsigned = "OK~https://korvan.example/download~Hello~MB_YESNO";
    return {
        {"valid_yes_no", Key, Query(), YesNo, C::Valid},
        {"valid_information", Key, Query(), Vectors::Information, C::Valid},
        // The names are lower-cased into the query: the same URL, so the same signature holds.
        {"licence_in_capitals_is_the_same_query", Key, Licence("PUBLIC"), YesNo, C::Valid},

        {"status_changed", Key, Query(), WithField(YesNo, 0, "OJ"), C::BadSignature},
        {"target_changed", Key, Query(), WithField(YesNo, 1, OneByteChanged(Field(YesNo, 1))),
         C::BadSignature},
        {"message_changed", Key, Query(), WithField(YesNo, 2, OneByteChanged(Field(YesNo, 2))),
         C::BadSignature},
        {"mode_changed", Key, Query(), WithField(YesNo, 3, OneByteChanged(Field(YesNo, 3))),
         C::BadSignature},
        {"expiry_changed", Key, Query(), WithField(YesNo, 4, "4102444801"), C::BadSignature},
        {"byte_moved_from_target_to_message", Key, Query(), ByteMovedBetweenFields(),
         C::BadSignature},
        {"signature_changed", Key, Query(), WithField(YesNo, 5, LastDigitChanged(Field(YesNo, 5))),
         C::BadSignature},

        {"other_licence", Key, Licence("gold"), YesNo, C::BadSignature},
        {"other_product", Key, Software("zevo"), YesNo, C::BadSignature},
        {"other_host", Key, Server("updates.korvan.example.net/checknewupdates.php"), YesNo,
         C::BadSignature},
        {"other_path", Key, Server("updates.korvan.example/other.php"), YesNo, C::BadSignature},
        {"other_major_version", Key, Version(2, 0), YesNo, C::BadSignature},
        {"other_minor_version", Key, Version(1, 1), YesNo, C::BadSignature},

        {"expired", Key, Query(), Vectors::Expired, C::Expired},

        {"signature_127_digits", Key, Query(), WithField(YesNo, 5, Field(YesNo, 5).substr(1)),
         C::MalformedAnswer},
        {"signature_129_digits", Key, Query(), WithField(YesNo, 5, Field(YesNo, 5) + "0"),
         C::MalformedAnswer},
        {"signature_empty", Key, Query(), WithField(YesNo, 5, ""), C::MalformedAnswer},
        {"signature_uppercase", Key, Query(), WithField(YesNo, 5, Upper(Field(YesNo, 5))),
         C::MalformedAnswer},
        {"signature_not_hex", Key, Query(), WithField(YesNo, 5, "g" + Field(YesNo, 5).substr(1)),
         C::MalformedAnswer},
        {"r_zero", Key, Query(), WithSignature(Zero, S()), C::SignatureOutOfRange},
        {"s_zero", Key, Query(), WithSignature(R(), Zero), C::SignatureOutOfRange},
        {"r_is_the_order", Key, Query(), WithSignature(Order, S()), C::SignatureOutOfRange},
        {"s_is_the_order", Key, Query(), WithSignature(R(), Order), C::SignatureOutOfRange},
        {"r_above_the_order", Key, Query(), WithSignature(OrderPlus1, S()),
         C::SignatureOutOfRange},
        {"s_all_ones", Key, Query(), WithSignature(R(), std::string(64, 'f')),
         C::SignatureOutOfRange},
        {"r_just_below_the_order_reaches_the_verifier", Key, Query(),
         WithSignature(OrderLess1, S()), C::BadSignature},

        {"expiry_nine_digits", Key, Query(), WithField(YesNo, 4, "410244480"), C::MalformedAnswer},
        {"expiry_eleven_digits", Key, Query(), WithField(YesNo, 4, "04102444800"),
         C::MalformedAnswer},
        {"expiry_not_digits", Key, Query(), WithField(YesNo, 4, "+102444800"), C::MalformedAnswer},
        {"five_fields", Key, Query(), YesNo.substr(0, YesNo.rfind('~')), C::MalformedAnswer},
        {"seven_fields", Key, Query(), YesNo + "~", C::MalformedAnswer},
        {"trailing_crlf", Key, Query(), YesNo + "\r\n", C::MalformedAnswer},
        {"unsigned_offer", Key, Query(), Unsigned, C::MalformedAnswer},
        {"unsigned_offer_with_six_fields", Key, Query(), Unsigned + "~x~y", C::MalformedAnswer},
        {"no", Key, Query(), "NO", C::MalformedAnswer},
        {"empty_answer", Key, Query(), "", C::MalformedAnswer},

        {"signed_by_another_key", Key, Query(), Vectors::ByOtherKey, C::BadSignature},
        {"checked_with_another_key", Vectors::OtherKey, Query(), YesNo, C::BadSignature},
        {"key_not_on_the_curve", LastDigitChanged(Key), Query(), YesNo, C::BadSignature},
        {"key_all_zero", std::string(128, '0'), Query(), YesNo, C::BadSignature},
        {"key_uppercase", Upper(Key), Query(), YesNo, C::MalformedKey},
        {"key_127_digits", Key.substr(1), Query(), YesNo, C::MalformedKey},
        {"key_129_digits", Key + "0", Query(), YesNo, C::MalformedKey},
        {"key_with_uncompressed_prefix", "04" + Key, Query(), YesNo, C::MalformedKey},
        {"key_not_hex", "x" + Key.substr(1), Query(), YesNo, C::MalformedKey},
        {"key_with_line_break", Key + "\n", Query(), YesNo, C::MalformedKey},
        // Never the unsigned behaviour for a launcher whose key is broken.
        {"malformed_key_and_unsigned_offer", Upper(Key), Query(), Unsigned, C::MalformedKey},
    };
}

} // namespace

void TQuerySettings::ApplyTo(TCheckNewUpdates& Cnu) const {
    Cnu.SetCNU_LicenceName(Licence);
    Cnu.SetCNU_SoftwareName(Software);
    Cnu.SetCNU_Server(Server);
    Cnu.SetCNU_MajorVersion(Major);
    Cnu.SetCNU_MinorVersion(Minor);
}

void PrintTo(const TSignatureRow& Row, std::ostream* Os) {
    *Os << Row.Name;
}

const std::vector<TSignatureRow>& SignatureRows() {
    static const std::vector<TSignatureRow> Rows = MakeRows();
    return Rows;
}
