// The compiled part of fmt, built into the kivo executable from the installed headers. The
// distribution ships fmt only as a shared library, and loading it would keep the shared C++
// runtime in the process, which kivo links statically (src/CMakeLists.txt). The modules keep
// their declarations of the library's functions; this file defines the ones they call.
#include <fmt/format-inl.h>

FMT_BEGIN_NAMESPACE
namespace detail {
// Declared extern in fmt/format.h, so defined here explicitly.
template FMT_API auto thousands_sep_impl(locale_ref) -> thousands_sep_result<char>;
template FMT_API auto decimal_point_impl(locale_ref) -> char;
}  // namespace detail
FMT_END_NAMESPACE
