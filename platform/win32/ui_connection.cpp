#include "ui_connection.h"

namespace platform::win32 {

::IConnectionPoint* Connect(::IUnknown* source, REFIID events, ::IDispatch* sink, ::DWORD& cookie) {
    ::IConnectionPointContainer* points = nullptr;
    ::IConnectionPoint* point = nullptr;
    if (SUCCEEDED(source->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&points)))) {
        // A point whose advice was refused would be asked later to end an advice it never gave.
        if (SUCCEEDED(points->FindConnectionPoint(events, &point)) && FAILED(point->Advise(sink, &cookie))) {
            point->Release();
            point = nullptr;
        }
        points->Release();
    }
    return point;
}

void Disconnect(::IConnectionPoint*& point, ::DWORD cookie) {
    if (point == nullptr) return;
    point->Unadvise(cookie);
    point->Release();
    point = nullptr;
}

}  // namespace platform::win32
