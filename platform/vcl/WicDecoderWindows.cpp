#include "vcl/WicDecoder.h"

#include "vcl/DibSection.h"

#include "winapi/DllSearch.h"
#include "winapi/ProcAddress.h"

// The few WIC identifiers used here are defined in this object (initguid.h), each in a section
// of its own that the linker drops unless used, instead of taken from libuuid, whose one object
// for WIC brings every WIC identifier along (3 KB).
#include <windows.h>

#include <initguid.h>

#include <wincodec.h>

namespace {

// The codecs are loaded on the first picture only, so the program's start does not wait on
// loading COM and the imaging libraries.
struct TWicLibrary {
    decltype(&::CoInitializeEx) CoInitializeEx = nullptr;
    decltype(&::CoUninitialize) CoUninitialize = nullptr;
    decltype(&::CoCreateInstance) CoCreateInstance = nullptr;
    decltype(&::WICConvertBitmapSource) ConvertBitmapSource = nullptr;
    bool Loaded() const {
        return CoInitializeEx && CoUninitialize && CoCreateInstance && ConvertBitmapSource;
    }
};

const TWicLibrary& Wic() {
    static const TWicLibrary Library = [] {
        TWicLibrary L;
        // From the system folder: a copy beside the launcher must never run inside it.
        auto Ole = static_cast<HMODULE>(Winapi::LoadSystemLibrary("ole32.dll"));
        auto Codecs = static_cast<HMODULE>(Winapi::LoadSystemLibrary("windowscodecs.dll"));
        L.CoInitializeEx = KORVAN_PROC(Ole, CoInitializeEx);
        L.CoUninitialize = KORVAN_PROC(Ole, CoUninitialize);
        L.CoCreateInstance = KORVAN_PROC(Ole, CoCreateInstance);
        L.ConvertBitmapSource = KORVAN_PROC(Codecs, WICConvertBitmapSource);
        return L;
    }();
    return Library;
}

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
    const TWicLibrary& Lib = Wic();
    if (!Lib.Loaded())
        return nullptr;
    HRESULT Init = Lib.CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    HBITMAP Result = nullptr;
    {
        TComRef<IWICImagingFactory> Factory;
        TComRef<IWICStream> Stream;
        TComRef<IWICBitmapDecoder> Decoder;
        TComRef<IWICBitmapFrameDecode> Frame;
        TComRef<IWICBitmapSource> Converted;
        UINT Width = 0, Height = 0;
        if (SUCCEEDED(Lib.CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_IWICImagingFactory,
                                           reinterpret_cast<void**>(&Factory))) &&
            SUCCEEDED(Factory->CreateStream(&Stream)) &&
            SUCCEEDED(Stream->InitializeFromMemory(
                reinterpret_cast<BYTE*>(const_cast<char*>(Bytes.data())),
                static_cast<DWORD>(Bytes.size()))) &&
            SUCCEEDED(Factory->CreateDecoderFromStream(Stream.P, nullptr,
                                                       WICDecodeMetadataCacheOnDemand, &Decoder)) &&
            SUCCEEDED(Decoder->GetFrame(0, &Frame)) &&
            SUCCEEDED(Lib.ConvertBitmapSource(GUID_WICPixelFormat32bppBGR, Frame.P, &Converted)) &&
            SUCCEEDED(Converted->GetSize(&Width, &Height)) && Width && Height) {
            void* Bits = nullptr;
            auto Bitmap = static_cast<HBITMAP>(
                NewTopDownDib(static_cast<int>(Width), static_cast<int>(Height), Bits));
            if (Bitmap && SUCCEEDED(Converted->CopyPixels(nullptr, Width * 4, Width * 4 * Height,
                                                          static_cast<BYTE*>(Bits))))
                Result = Bitmap;
            else if (Bitmap)
                DeleteObject(Bitmap);
        }
    }
    if (SUCCEEDED(Init))
        Lib.CoUninitialize();
    return Result;
}
