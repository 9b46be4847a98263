#include "vcl/WicDecoder.h"

#include <wincodec.h>
#include <windows.h>

namespace {

// Releases a COM interface when it goes out of scope.
template <typename T> struct TComRef {
    T* P = nullptr;
    ~TComRef() {
        if (P)
            P->Release();
    }
    T** operator&() { return &P; }
    T* operator->() const { return P; }
};

} // namespace

void* DecodeWithWic(const std::string& Bytes) {
    HRESULT Init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    HBITMAP Result = nullptr;
    {
        TComRef<IWICImagingFactory> Factory;
        TComRef<IWICStream> Stream;
        TComRef<IWICBitmapDecoder> Decoder;
        TComRef<IWICBitmapFrameDecode> Frame;
        TComRef<IWICBitmapSource> Converted;
        UINT Width = 0, Height = 0;
        if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_IWICImagingFactory,
                                       reinterpret_cast<void**>(&Factory))) &&
            SUCCEEDED(Factory->CreateStream(&Stream)) &&
            SUCCEEDED(Stream->InitializeFromMemory(
                reinterpret_cast<BYTE*>(const_cast<char*>(Bytes.data())),
                static_cast<DWORD>(Bytes.size()))) &&
            SUCCEEDED(Factory->CreateDecoderFromStream(Stream.P, nullptr,
                                                       WICDecodeMetadataCacheOnDemand, &Decoder)) &&
            SUCCEEDED(Decoder->GetFrame(0, &Frame)) &&
            SUCCEEDED(WICConvertBitmapSource(GUID_WICPixelFormat32bppBGR, Frame.P, &Converted)) &&
            SUCCEEDED(Converted->GetSize(&Width, &Height)) && Width && Height) {
            BITMAPINFO Info{};
            Info.bmiHeader.biSize = sizeof(Info.bmiHeader);
            Info.bmiHeader.biWidth = static_cast<LONG>(Width);
            Info.bmiHeader.biHeight = -static_cast<LONG>(Height);
            Info.bmiHeader.biPlanes = 1;
            Info.bmiHeader.biBitCount = 32;
            Info.bmiHeader.biCompression = BI_RGB;
            void* Bits = nullptr;
            HBITMAP Bitmap = CreateDIBSection(nullptr, &Info, DIB_RGB_COLORS, &Bits, nullptr, 0);
            if (Bitmap && SUCCEEDED(Converted->CopyPixels(nullptr, Width * 4, Width * 4 * Height,
                                                          static_cast<BYTE*>(Bits))))
                Result = Bitmap;
            else if (Bitmap)
                DeleteObject(Bitmap);
        }
    }
    if (SUCCEEDED(Init))
        CoUninitialize();
    return Result;
}
