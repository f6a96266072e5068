/*
 * Builds error values, wraps them in one another and searches the resulting chains. An empty Error
 * stands for success, while a filled one can carry a message, a kind, a record and a cause. The
 * searches with errors::is and errors::as must reach below the outermost error.
 */
#include "base/errors.h"

#include <gtest/gtest.h>

#include "base/format.h"

namespace base {
namespace {

struct exampleRecordError {
  int code;
};

TEST(Errors, EmptyMeansSuccess) {
  Error ok;
  EXPECT_FALSE(ok);
  EXPECT_EQ(ok.message(), "");
  EXPECT_FALSE(ok.cause());
  EXPECT_EQ(errorText(ok), "<nil>");
}

TEST(Errors, WrappedChainKeepsKindsAndRecords) {
  const Error refused("dial tcp 127.0.0.1:9: connection refused", {}, ErrorKind::ConnectionRefused);
  // The chain becomes outer, record, refused, so the kind lies two levels down and the record one.
  const Error record = Error::withRecord(exampleRecordError{7}, refused.message(), refused);
  const Error outer = Errorf("servidor: %w", record);

  EXPECT_EQ(outer.message(), "servidor: dial tcp 127.0.0.1:9: connection refused");
  EXPECT_TRUE(errors::is(outer, ErrorKind::ConnectionRefused));
  EXPECT_FALSE(errors::is(outer, ErrorKind::Timeout));
  ASSERT_NE(errors::as<exampleRecordError>(outer), nullptr);
  EXPECT_EQ(errors::as<exampleRecordError>(outer)->code, 7);
  EXPECT_EQ(errors::as<int>(outer), nullptr);
  EXPECT_TRUE(errors::is(outer, refused));
}

TEST(Errors, FormattingWithoutWrapDropsTheChain) {
  // With %v only the text is taken over, so the kind can no longer be found.
  const Error formatted = Errorf("servidor: %v", errors::Canceled());
  EXPECT_EQ(formatted.message(), "servidor: context canceled");
  EXPECT_FALSE(errors::is(formatted, ErrorKind::Canceled));
}

TEST(Errors, SentinelsHaveTheirTextsAndKinds) {
  EXPECT_EQ(errors::Canceled().message(), "context canceled");
  EXPECT_EQ(errors::DeadlineExceeded().message(), "context deadline exceeded");
  EXPECT_TRUE(errors::is(errors::Wrap("x", errors::DeadlineExceeded()), errors::DeadlineExceeded()));
  // Equal text does not make two errors match.
  EXPECT_FALSE(errors::is(errors::New("context canceled"), errors::Canceled()));
}

}  // namespace
}  // namespace base
