/*
 * Checks a byte buffer that is filled at the end and emptied from the front. Bytes go in through
 * append(), or are written at end() and then counted with commit(). The capacity grows when an
 * append needs it, and shrinkTo() lowers it only if the bytes in use fit.
 */
#include "http/byte_buffer.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

namespace defview {
namespace {

std::string_view bytesOf(const ByteBuffer& buffer) { return {buffer.data(), buffer.size()}; }

TEST(ByteBufferTest, GrowsKeepingItsBytesAndShrinksOnlyWhenTheyFit) {
    ByteBuffer buffer(4);
    buffer.append("abc", 3);
    std::memcpy(buffer.end(), "d", 1);
    buffer.commit(1);
    EXPECT_EQ(buffer.room(), 0u);

    buffer.append("efgh", 4);  // past the capacity: grows
    EXPECT_EQ(bytesOf(buffer), "abcdefgh");
    EXPECT_GE(buffer.capacity(), 8u);

    buffer.reserve(2);  // never below what it has
    EXPECT_EQ(bytesOf(buffer), "abcdefgh");

    buffer.shrinkTo(4);  // the bytes in use would not fit
    EXPECT_EQ(bytesOf(buffer), "abcdefgh");
    EXPECT_GE(buffer.capacity(), 8u);

    buffer.discardFront(5);
    EXPECT_EQ(bytesOf(buffer), "fgh");
    // Three of the eight bytes are left, so the shrink refused above now takes effect.
    buffer.shrinkTo(4);
    EXPECT_EQ(buffer.capacity(), 4u);
    EXPECT_EQ(bytesOf(buffer), "fgh");

    buffer.shrinkTo(8);  // not grown past 8: stays
    EXPECT_EQ(buffer.capacity(), 4u);
}

TEST(ByteBufferTest, DiscardingAllOrMoreEmptiesIt) {
    // Offsets at and past the 3 bytes held must both give size 0, not wrap below it, and free the
    // full capacity.
    for (std::size_t offset : {3u, 4u, 100u}) {
        ByteBuffer buffer(8);
        buffer.append("abc", 3);
        buffer.discardFront(offset);
        EXPECT_EQ(buffer.size(), 0u) << offset;
        EXPECT_EQ(buffer.room(), 8u) << offset;
    }
    ByteBuffer buffer(8);
    buffer.append("abc", 3);
    buffer.discardFront(0);
    EXPECT_EQ(bytesOf(buffer), "abc");
    buffer.clear();
    EXPECT_EQ(buffer.size(), 0u);
}

}  // namespace
}  // namespace defview
