// The host's own objects: UInt8 arrays as the plugin reads them, and memory blocks.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "framework/records.h"
#include "host/host.h"
#include "host_test_support.h"

namespace rawhost_test {
namespace {

TEST(HostArrays, AnArrayReadsAsAHostArray) {
  rawhost::Host host;
  std::vector<uint8_t> values(256);
  std::iota(values.begin(), values.end(), uint8_t{0});
  struct Case {
    std::vector<uint8_t> values;
    bool ownCount;
    int32_t countWord;
  };
  // The second case stores 255 as the count word of an array with 256 elements: the word is kept
  // as given and doesn't limit what is copied.
  const Case kCases[] = {
      {values, false, 256}, {values, true, 255}, {{9, 8, 7}, false, 3}, {{}, false, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.countWord);
    REALobject object =
        c.ownCount ? host.NewUInt8Array(c.values, c.countWord) : host.NewUInt8Array(c.values);
    const auto& array = *reinterpret_cast<const rawfx::HostArray*>(object);
    EXPECT_EQ(array.countWord, c.countWord);
    // This holds for the empty array as well, so a null pointer can't be used to detect one.
    ASSERT_NE(array.elements, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(array.elements, array.elements + c.values.size()), c.values);
    // The elements are the array's own, not the caller's vector, and lie past the record.
    EXPECT_GE(array.elements, reinterpret_cast<const uint8_t*>(&array + 1));
    EXPECT_EQ(host.RefCount(object), 1);
    EXPECT_EQ(host.ClassOf(object), host.FindClass("UInt8()"));
    host.Unlock(object);
  }
  EXPECT_TRUE(host.Balanced());
}

TEST(HostArrays, AMemoryBlockOwnsItsZeroedBytes) {
  rawhost::Host host;
  ASSERT_NE(host.FindClass("MemoryBlock"), nullptr) << "registered before any companion";
  REALobject block = host.NewMemoryBlock(100);
  EXPECT_TRUE(host.IsA(block, "MemoryBlock"));
  EXPECT_EQ(host.MemoryBlockSize(block), 100);
  uint8_t* bytes = host.MemoryBlockData(block);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 100), std::vector<uint8_t>(100, 0));
  // Writes the last byte, since the block's memory is meant to be changed through this pointer.
  bytes[99] = 1;

  // A block created by class name has no bytes yet: size 0 and a null pointer. A null object gives
  // the same answers instead of throwing.
  REALobject empty = host.New("MemoryBlock");
  EXPECT_EQ(host.MemoryBlockSize(empty), 0);
  EXPECT_EQ(host.MemoryBlockData(empty), nullptr);
  EXPECT_EQ(host.MemoryBlockData(nullptr), nullptr);
  EXPECT_EQ(host.MemoryBlockSize(nullptr), 0);

  // A live object of another class is an error, unlike null.
  REALobject array = host.NewUInt8Array({1});
  EXPECT_THROW(host.MemoryBlockData(array), rawhost::HostError);
  EXPECT_THROW(host.NewMemoryBlock(-1), rawhost::HostError);
  // The refused block of size -1 must leave nothing behind, or the balance check below would fail.
  for (REALobject o : {block, empty, array}) host.Unlock(o);
  EXPECT_TRUE(host.Balanced());
}

}  // namespace
}  // namespace rawhost_test
