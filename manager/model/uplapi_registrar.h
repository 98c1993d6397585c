#pragma once

#include "model/document.h"

namespace upl::model {

// The API library's own registration calls (target
// upl_manager_model_uplapi, which links libuplapi.so).
LibraryRegistrar uplapiRegistrar();

// Logs off and takes every callback of registerCallbacks() back from the
// library; returns once no delivery uses them. Call it before the document
// that registered them is destroyed.
void releaseLibraryCallbacks();

// Calls releaseLibraryCallbacks() when it goes: declare it after the
// document, so that it goes first.
struct LibraryCallbacksRelease {
    LibraryCallbacksRelease() = default;
    LibraryCallbacksRelease(const LibraryCallbacksRelease &) = delete;
    LibraryCallbacksRelease &operator=(const LibraryCallbacksRelease &) = delete;
    ~LibraryCallbacksRelease() { releaseLibraryCallbacks(); }
};

}  // namespace upl::model
