// The baseline JPEG decoder against reference decodes (tests/vcl/jpeg/*.rgb, made by ImageMagick
// with fancy upsampling off, i.e. chroma repeated over the pixels it covers, as ours does), and
// its refusals. IDCTs differ in their rounding, so each channel may differ by a little.
#include "vcl/JpegDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

const std::string Dir = KORVAN_SOURCE_DIR "/tests/vcl/jpeg/";
const std::string Logo = KORVAN_SOURCE_DIR "/launcher/logo.jpg";

std::string ReadFile(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    EXPECT_TRUE(In) << Path;
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

constexpr int Tolerance = 3;

struct TDecodeRow {
    const char* Name;
    std::string Jpeg;
    std::string Reference; // RGB bytes, row by row
    int Width;
    int Height;
};

void PrintTo(const TDecodeRow& R, std::ostream* Os) {
    *Os << R.Name;
}

class JpegDecode : public ::testing::TestWithParam<TDecodeRow> {};

TEST_P(JpegDecode, MatchesTheReference) {
    const TDecodeRow& Row = GetParam();
    TJpegPixels Pixels;
    ASSERT_TRUE(DecodeJpeg(ReadFile(Row.Jpeg), Pixels));
    ASSERT_EQ(Pixels.Width, Row.Width);
    ASSERT_EQ(Pixels.Height, Row.Height);
    std::string Reference = ReadFile(Row.Reference);
    ASSERT_EQ(Reference.size(), Pixels.Bgrx.size() * 3);
    int Worst = 0, WorstX = 0, WorstY = 0;
    for (std::size_t I = 0; I < Pixels.Bgrx.size(); ++I) {
        std::uint32_t P = Pixels.Bgrx[I];
        int Ours[3] = {static_cast<int>(P >> 16 & 255), static_cast<int>(P >> 8 & 255),
                       static_cast<int>(P & 255)};
        EXPECT_EQ(P >> 24, 0u);
        for (int C = 0; C < 3; ++C) {
            int D = std::abs(Ours[C] - static_cast<unsigned char>(Reference[I * 3 + C]));
            if (D > Worst) {
                Worst = D;
                WorstX = static_cast<int>(I % Row.Width);
                WorstY = static_cast<int>(I / Row.Width);
            }
        }
    }
    EXPECT_LE(Worst, Tolerance) << "at " << WorstX << ", " << WorstY;
}

INSTANTIATE_TEST_SUITE_P(
    Files, JpegDecode,
    ::testing::Values(TDecodeRow{"logo", Logo, Dir + "logo.rgb", 300, 80},
                      TDecodeRow{"s444", Dir + "s444.jpg", Dir + "s444.rgb", 37, 21},
                      TDecodeRow{"s422", Dir + "s422.jpg", Dir + "s422.rgb", 37, 21},
                      TDecodeRow{"s420", Dir + "s420.jpg", Dir + "s420.rgb", 37, 21},
                      TDecodeRow{"gray", Dir + "gray.jpg", Dir + "gray.rgb", 37, 21},
                      // s420's coefficients again, with a restart marker after every MCU.
                      TDecodeRow{"restart", Dir + "restart.jpg", Dir + "s420.rgb", 37, 21}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Where a segment with the given marker starts (at its 0xFF), in a file known to have it.
std::size_t Find(const std::string& Bytes, unsigned char Marker) {
    std::size_t At = Bytes.find(std::string{'\xFF', static_cast<char>(Marker)});
    EXPECT_NE(At, std::string::npos);
    return At;
}

// The start of the entropy-coded data of the first scan.
std::size_t ScanData(const std::string& Bytes) {
    std::size_t Sos = Find(Bytes, 0xDA);
    return Sos + 2 +
           (static_cast<unsigned char>(Bytes[Sos + 2]) << 8 |
            static_cast<unsigned char>(Bytes[Sos + 3]));
}

struct TRefusalRow {
    const char* Name;
    std::string File;
    void (*Change)(std::string& Bytes);
};

void PrintTo(const TRefusalRow& R, std::ostream* Os) {
    *Os << R.Name;
}

class JpegRefuse : public ::testing::TestWithParam<TRefusalRow> {};

TEST_P(JpegRefuse, ReturnsFalseAndNoPixels) {
    const TRefusalRow& Row = GetParam();
    std::string Bytes = ReadFile(Row.File);
    Row.Change(Bytes);
    TJpegPixels Pixels;
    Pixels.Width = 1;
    Pixels.Bgrx.resize(4);
    EXPECT_FALSE(DecodeJpeg(Bytes, Pixels));
    EXPECT_EQ(Pixels.Width, 0);
    EXPECT_EQ(Pixels.Height, 0);
    EXPECT_TRUE(Pixels.Bgrx.empty());
}

void SetSof(std::string& B, unsigned char Marker) {
    B[Find(B, 0xC0) + 1] = static_cast<char>(Marker);
}

INSTANTIATE_TEST_SUITE_P(
    Files, JpegRefuse,
    ::testing::Values(
        TRefusalRow{"progressive", Dir + "progressive.jpg", [](std::string&) {}},
        TRefusalRow{"arithmetic", Dir + "arithmetic.jpg", [](std::string&) {}},
        TRefusalRow{"cmyk", Dir + "cmyk.jpg", [](std::string&) {}},
        TRefusalRow{"lossless_marker", Logo, [](std::string& B) { SetSof(B, 0xC3); }},
        TRefusalRow{"hierarchical_marker", Logo, [](std::string& B) { SetSof(B, 0xC5); }},
        TRefusalRow{"precision_12", Logo, [](std::string& B) { B[Find(B, 0xC0) + 4] = 12; }},
        TRefusalRow{"width_over_cap", Logo,
                    [](std::string& B) {
                        std::size_t At = Find(B, 0xC0);
                        B[At + 7] = 0x10; // 4097
                        B[At + 8] = 0x01;
                    }},
        TRefusalRow{"height_zero_dnl", Logo,
                    [](std::string& B) {
                        std::size_t At = Find(B, 0xC0);
                        B[At + 5] = B[At + 6] = 0;
                    }},
        TRefusalRow{"not_a_jpeg", Logo, [](std::string& B) { B[1] = 'x'; }},
        TRefusalRow{"empty", Logo, [](std::string& B) { B.clear(); }},
        // A table (otherwise unused) with three codes of length 1: more than one bit can tell
        // apart.
        TRefusalRow{"huffman_overfull", Logo,
                    [](std::string& B) {
                        std::string Table("\xFF\xC4\x00\x16\x13\x03", 6);
                        Table += std::string(15, '\0') + "abc";
                        B.insert(2, Table);
                    }},
        // All ones is no code of any table.
        TRefusalRow{"huffman_no_such_code", Dir + "s420.jpg",
                    [](std::string& B) {
                        std::size_t At = ScanData(B);
                        for (std::size_t I = At; I < At + 8; I += 2) {
                            B[I] = '\xFF';
                            B[I + 1] = 0; // stuffed: the data goes on
                        }
                    }},
        TRefusalRow{"restart_marker_missing", Dir + "restart.jpg",
                    [](std::string& B) { B[Find(B, 0xD0) + 1] = '\xD1'; }},
        TRefusalRow{"marker_inside_scan", Dir + "s420.jpg",
                    [](std::string& B) {
                        std::size_t At = ScanData(B) + 10;
                        B[At] = '\xFF';
                        B[At + 1] = '\xD9';
                    }},
        TRefusalRow{"no_scan", Logo,
                    [](std::string& B) { B = B.substr(0, Find(B, 0xDA)) + "\xFF\xD9"; }},
        TRefusalRow{"scan_before_frame", Logo,
                    [](std::string& B) { B[Find(B, 0xC0) + 1] = '\xFE'; }},
        TRefusalRow{"quantisation_table_missing", Logo,
                    [](std::string& B) { B[Find(B, 0xDB) + 1] = '\xFE'; }}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Every prefix of a file, from nothing to all but its last byte, is refused, and never read
// beyond (the sanitizer build checks that part).
class JpegTruncated : public ::testing::TestWithParam<const char*> {};

TEST_P(JpegTruncated, EveryPrefixIsRefused) {
    std::string Bytes = ReadFile(Dir + GetParam() + ".jpg");
    TJpegPixels Pixels;
    ASSERT_TRUE(DecodeJpeg(Bytes, Pixels));
    for (std::size_t Length = 0; Length < Bytes.size(); ++Length) {
        // A copy of exactly that length, so that reading past it is seen.
        std::string Prefix(Bytes.data(), Length);
        Prefix.shrink_to_fit();
        EXPECT_FALSE(DecodeJpeg(Prefix, Pixels)) << "cut to " << Length << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Files, JpegTruncated, ::testing::Values("s420", "gray", "restart"),
                         [](const auto& Info) { return std::string(Info.param); });

} // namespace
