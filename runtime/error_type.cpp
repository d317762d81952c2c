#include "runtime/error_type.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

namespace velmo::rt {
namespace {
std::string shortName(const char* mangled) {
  int status = 0;
  char* d = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && d ? d : mangled;
  std::free(d);
  if (auto lt = name.find('<'); lt != std::string::npos) name.resize(lt);
  if (auto colon = name.rfind("::"); colon != std::string::npos) name = name.substr(colon + 2);
  return name;
}
}  // namespace

std::string errorTypeName(const std::exception& e) { return shortName(typeid(e).name()); }

std::string errorTypeName(std::exception_ptr e) {
  if (!e) return "Null";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return errorTypeName(ex);
  } catch (...) {
    const std::type_info* t = abi::__cxa_current_exception_type();
    return t ? shortName(t->name()) : std::string("Object");
  }
}

}  // namespace velmo::rt
