// The event queue and its dispatch loop, run in the emulated CPU.
#include "testbench.h"

#include "devices/intc.h"

namespace tarvo::test {
namespace {

// Drives the firmware's queue of handler addresses through calls into the emulated CPU, and judges
// it by its raw fields in memory and by the trace the test handlers leave. The queue is a ring of
// slots numbered 0 to 511 that holds at most 511 entries. Tests either preset the indexes to reach
// the wrap or the full state quickly, or enqueue handlers, run dispatch_loop to its end and
// compare the letters in the order they ran. Each test starts with an emptied queue, an empty
// trace and Finish cleared.
class FifoTest : public TestbenchTest {
protected:
    void SetUp() override {
        TestbenchTest::SetUp();
        board.call("fifo_init");
        board.call("tb_trace_reset");
        board.write8(board.symbol("Finish"), 0);
    }
    void enqueue(const char *handler) { board.call("fifo_enqueue", {board.symbol(handler)}); }
    std::uint32_t dequeue() { return board.call("fifo_dequeue"); }
    // The three 16-bit fields lie at offsets 0, 2 and 4, and the 32-bit entries start at offset 8;
    // a change to the firmware's layout must be followed here and in set_indexes.
    std::uint16_t field(unsigned offset) { return board.read16(board.symbol("fifo") + offset); }
    std::uint16_t head() { return field(0); }
    std::uint16_t tail() { return field(2); }
    std::uint16_t size() { return field(4); }
    // Writes the indexes only, so entries counted by size but never enqueued hold no handler and
    // must not be dispatched.
    void set_indexes(std::uint16_t head, std::uint16_t tail, std::uint16_t size) {
        board.write16(board.symbol("fifo") + 0, head);
        board.write16(board.symbol("fifo") + 2, tail);
        board.write16(board.symbol("fifo") + 4, size);
    }
    std::string trace() {
        std::uint32_t n = board.read32(board.symbol("tb_trace_len"));
        auto bytes = board.read_bytes(board.symbol("tb_trace"), n);
        return std::string(bytes.begin(), bytes.end());
    }
};

TEST_F(FifoTest, StartsEmptyAndNotFull) {
    EXPECT_EQ(board.call("fifo_is_empty"), 1u);
    EXPECT_EQ(board.call("fifo_is_full"), 0u);
    EXPECT_EQ(head(), 0);
    EXPECT_EQ(tail(), 0);
}

TEST_F(FifoTest, EntriesComeOutInOrderAcrossTheWrap) {
    set_indexes(510, 510, 0);
    enqueue("tb_handler_a");
    enqueue("tb_handler_b");  // slot 511
    EXPECT_EQ(tail(), 0) << "tail wraps after slot 511";
    enqueue("tb_handler_c");  // slot 0
    EXPECT_EQ(tail(), 1);
    EXPECT_EQ(size(), 3);
    EXPECT_EQ(dequeue(), board.symbol("tb_handler_a"));
    EXPECT_EQ(dequeue(), board.symbol("tb_handler_b"));
    EXPECT_EQ(head(), 0) << "head wraps the same way";
    EXPECT_EQ(dequeue(), board.symbol("tb_handler_c"));
    EXPECT_EQ(board.call("fifo_is_empty"), 1u);
}

TEST_F(FifoTest, FullAt511PendingAndAFurtherAppendIsRefused) {
    // With tail at 510 the next append takes slot 510 and moves tail to 511, where the refused one
    // must leave it.
    set_indexes(0, 510, 510);
    EXPECT_EQ(board.call("fifo_is_full"), 0u) << "510 pending";
    enqueue("tb_handler_a");
    EXPECT_EQ(board.call("fifo_is_full"), 1u) << "511 pending";
    std::uint32_t oldest = board.read32(board.symbol("fifo") + 8);
    enqueue("tb_handler_b");
    EXPECT_EQ(size(), 511) << "the append to a full queue is refused";
    EXPECT_EQ(tail(), 511);
    EXPECT_EQ(board.read32(board.symbol("fifo") + 8), oldest) << "the oldest entry is not overwritten";
    EXPECT_EQ(board.read32(board.symbol("fifo_refused")), 1u);
}

TEST_F(FifoTest, FinishStillRunsWhatIsQueued) {
    enqueue("tb_handler_finish");
    enqueue("tb_handler_a");
    enqueue("tb_handler_b");
    board.call("dispatch_loop");
    EXPECT_EQ(trace(), "Fab");
}

TEST_F(FifoTest, FinishWithNothingQueuedEndsTheLoopAtOnce) {
    enqueue("tb_handler_finish");
    board.call("dispatch_loop");
    EXPECT_EQ(trace(), "F");
}

TEST_F(FifoTest, AnAppendedEntryRunsAfterThoseAlreadyQueued) {
    enqueue("tb_handler_append_c");
    enqueue("tb_handler_a");
    enqueue("tb_handler_b");
    enqueue("tb_handler_finish");
    board.call("dispatch_loop");
    // The c appended by the first handler lands behind finish, so it shows last, after F.
    EXPECT_EQ(trace(), "+abFc");
}

// An interrupt appends while the loop runs; the handler's own append lands behind it.
TEST_F(FifoTest, AnEntryAppendedByAnInterruptMeanwhileRunsBeforeALaterAppend) {
    board.write32(0x0c7fff54, board.symbol("tb_irq_append_b"));  // pISR_TIMER0
    board.call("tb_irq_open", {mask_of(IrqSource::Timer0)});
    enqueue("tb_handler_wait_irq_then_append_c");
    enqueue("tb_handler_finish");
    // The pulse is scheduled beforehand because board.call comes back only when dispatch_loop has
    // ended.
    board.scheduler().after(1 * kMillisecond, [this] { board.intc().pulse(IrqSource::Timer0); });
    board.call("dispatch_loop");
    EXPECT_EQ(trace(), "pFbc") << "b, appended by the interrupt while p ran, comes before c, appended by p";
}

}  // namespace
}  // namespace tarvo::test
