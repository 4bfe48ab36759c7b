/*
 * Checks that writers_of describes the writers of one role as a first index and a count within the
 * caller's list, and that the range's of() leads back to the very same list elements.
 */
#include <gtest/gtest.h>

#include "support/capture_writer.h"
#include "view/line_output.h"

namespace droidtail {
namespace {

using testing::CaptureWriter;

// A view finds the writers it draws to by their role, wherever they stand.
TEST(WritersOf, FindsTheWritersOfARoleWhereTheyStand) {
    Writers writers;
    writers.push_back(std::make_unique<CaptureWriter>(80, true));
    EXPECT_EQ(writers_of(writers, OutputRole::Console).first, 0u);
    EXPECT_EQ(writers_of(writers, OutputRole::Console).count, 1u);
    EXPECT_EQ(writers_of(writers, OutputRole::File).count, 0u);
    writers.push_back(std::make_unique<CaptureWriter>(std::nullopt, false));
    // The first writer was given no role here and counted as Console above.
    writers.back()->role = OutputRole::File;
    const WriterRange files = writers_of(writers, OutputRole::File);
    EXPECT_EQ(files.first, 1u);
    EXPECT_EQ(files.count, 1u);
    ASSERT_EQ(files.of(writers).size(), 1u);
    EXPECT_EQ(files.of(writers).front().get(), writers[1].get());
}

}  // namespace
}  // namespace droidtail
