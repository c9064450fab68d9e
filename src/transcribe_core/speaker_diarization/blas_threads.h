#pragma once

namespace brevo::transcribe {

// The BLAS the clustering runs on. Its own threads stay off: OpenBLAS splits a call over its
// threads in ways that change rounding with their number, and the clustering splits its work
// itself where that keeps the bits. The setting is the library's, for the whole process; only
// the clustering calls BLAS.
void keep_blas_on_calling_thread();

// Whether calls may run from several threads at once. The single-threaded build of OpenBLAS
// shares buffers between calls (two triangular solves at once were seen to give wrong
// results); its threaded build and other libraries are safe.
bool blas_allows_concurrent_calls();

}  // namespace brevo::transcribe
