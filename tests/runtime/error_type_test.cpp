// The short type names that answers, notes and trace lines give errors.
#include "runtime/error_type.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmo::db::inner {
struct DbError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
template <class T>
struct Boxed : std::logic_error {
  Boxed() : std::logic_error("boxed") {}
};
struct NotAnException {};
}  // namespace velmo::db::inner

namespace {
using namespace velmo;

template <class E>
std::exception_ptr thrown(E e) {
  try {
    throw e;
  } catch (...) {
    return std::current_exception();
  }
}

TEST(ErrorTypeName, NamesTheTypeWithoutNamespacesOrArguments) {
  EXPECT_EQ(rt::errorTypeName(db::inner::DbError("x")), "DbError");
  EXPECT_EQ(rt::errorTypeName(std::runtime_error("x")), "runtime_error");
  EXPECT_EQ(rt::errorTypeName(thrown(db::inner::DbError("x"))), "DbError");
  EXPECT_EQ(rt::errorTypeName(thrown(db::inner::Boxed<int>())), "Boxed");
  // A reference to a base still names the thrown type.
  const std::exception& base = db::inner::DbError("x");
  EXPECT_EQ(rt::errorTypeName(base), "DbError");
}

TEST(ErrorTypeName, AnyThrownValueAndNoErrorHaveNames) {
  EXPECT_EQ(rt::errorTypeName(thrown(42)), "int");
  EXPECT_EQ(rt::errorTypeName(thrown(db::inner::NotAnException{})), "NotAnException");
  EXPECT_EQ(rt::errorTypeName(std::exception_ptr()), "Null");
}

}  // namespace
