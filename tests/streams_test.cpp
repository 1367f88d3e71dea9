// The read and write loops over scripted raw calls: interrupted calls are
// retried, short writes continue where they stopped, a descriptor that is not
// ready is waited for, and failures come back with their reason.  And the
// program's output, whose write sizes depend on what standard output is and
// whether more input waits.
#include "streams.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <string>
#include <vector>

namespace {

// What the next raw call does: -1 fails with err, otherwise it moves up to
// that many bytes.
struct Step {
  long count;
  int err = 0;
};
std::deque<Step> script;
std::string written;
int calls = 0;
// What each wait for readiness does: 0 is ready, otherwise it fails with
// that errno.  Waits beyond the script are ready.
std::deque<int> wait_script;
std::string waits;  // "r" or "w" for each wait, in order
// What the output's questions are answered.
bool output_file = false, input_waits = false;
int finishes = 0;  // calls of finish_output

int next_wait(char kind) {
  waits += kind;
  int e = wait_script.empty() ? 0 : wait_script.front();
  if (!wait_script.empty()) wait_script.pop_front();
  if (e != 0) errno = e;
  return e != 0 ? -1 : 0;
}

long next(std::size_t n) {
  ++calls;
  Step s = script.empty() ? Step{static_cast<long>(n)} : script.front();
  if (!script.empty()) script.pop_front();
  if (s.count < 0) errno = s.err;
  return s.count < 0 ? -1 : std::min(s.count, static_cast<long>(n));
}

class Streams : public testing::Test {
 protected:
  void SetUp() override {
    script.clear();
    written.clear();
    calls = 0;
    wait_script.clear();
    waits.clear();
    output_file = input_waits = false;
    finishes = 0;
  }
};

TEST_F(Streams, ReadRetriesInterruptsAndReportsErrors) {
  unsigned char buf[8];
  int err = 0;
  script = {{-1, EINTR}, {-1, EINTR}, {5}};
  EXPECT_EQ(tsv2csv::io::read_input(buf, sizeof buf, err), 5);
  EXPECT_EQ(calls, 3);
  script = {{-1, EISDIR}};
  EXPECT_EQ(tsv2csv::io::read_input(buf, sizeof buf, err), -1);
  EXPECT_EQ(err, EISDIR);
}

TEST_F(Streams, WriteFinishesShortAndInterruptedWrites) {
  const std::string data = "0123456789abcdef";
  int err = 0;
  script = {{3}, {-1, EINTR}, {1}, {-1, EINTR}, {5}};  // then the rest at once
  ASSERT_TRUE(tsv2csv::io::write_output(reinterpret_cast<const unsigned char*>(data.data()), data.size(), err));
  EXPECT_EQ(written, data);
  EXPECT_EQ(calls, 6);
}

TEST_F(Streams, WriteFailuresStopWithTheirReason) {
  const unsigned char data[4] = {'a', 'b', 'c', 'd'};
  for (Step failure : {Step{-1, ENOSPC}, Step{-1, EPIPE}, Step{0}}) {
    script = {{2}, failure, {4}};
    written.clear();
    int err = 0;
    EXPECT_FALSE(tsv2csv::io::write_output(data, sizeof data, err));
    EXPECT_EQ(err, failure.count == 0 ? EIO : failure.err);  // no progress is an error, not a loop
    EXPECT_EQ(written, "ab");
  }
}

TEST_F(Streams, ReadWaitsUntilInputIsReady) {
  unsigned char buf[8];
  int err = 0;
  // Not ready twice (one wait interrupted by a signal), then data.
  script = {{-1, EAGAIN}, {-1, EWOULDBLOCK}, {-1, EINTR}, {-1, EAGAIN}, {6}};
  wait_script = {0, EINTR, 0};
  EXPECT_EQ(tsv2csv::io::read_input(buf, sizeof buf, err), 6);
  EXPECT_EQ(calls, 5);
  EXPECT_EQ(waits, "rrr");
}

TEST_F(Streams, WriteWaitsUntilOutputIsReadyAndLosesNothing) {
  const std::string data = "0123456789abcdef";
  int err = 0;
  script = {{4}, {-1, EAGAIN}, {-1, EAGAIN}, {7}, {-1, EINTR}, {-1, EAGAIN}};  // then the rest
  wait_script = {0, EINTR, 0};
  ASSERT_TRUE(tsv2csv::io::write_output(reinterpret_cast<const unsigned char*>(data.data()), data.size(), err));
  EXPECT_EQ(written, data);
  EXPECT_EQ(waits, "www");
}

TEST_F(Streams, AFailedWaitStopsWithItsReason) {
  unsigned char buf[4] = {'a', 'b', 'c', 'd'};
  int err = 0;
  script = {{-1, EAGAIN}, {4}};
  wait_script = {ENOMEM};
  EXPECT_EQ(tsv2csv::io::read_input(buf, sizeof buf, err), -1);
  EXPECT_EQ(err, ENOMEM);
  script = {{1}, {-1, EAGAIN}, {4}};
  wait_script = {EBADF};
  err = 0;
  EXPECT_FALSE(tsv2csv::io::write_output(buf, sizeof buf, err));
  EXPECT_EQ(err, EBADF);
  EXPECT_EQ(written, "a");
  EXPECT_EQ(waits, "rw");
}

// Only to a regular file, with a full read behind it and more input waiting,
// is a tail held back, and then what goes out is whole blocks; either way
// every byte goes out once and in order, the held tail first.
TEST_F(Streams, OutputHoldsATailOnlyToAFileWhileInputWaits) {
  using tsv2csv::io::Output;
  constexpr std::size_t kBlock = Output::kWriteBlock, kPiece = kBlock + kBlock / 4;
  const struct {
    bool file, waiting, full_read, holds;
  } cases[] = {
      {true, true, true, true}, {true, true, false, false}, {true, false, true, false}, {false, true, true, false}};
  for (const auto& c : cases) {
    SetUp();
    output_file = c.file;
    input_waits = c.waiting;
    std::vector<unsigned char> buf(Output::buffer_size(kPiece));
    Output out(buf.data());
    std::string sent;
    auto put = [&](std::size_t n) {  // n bytes of a pattern at next()
      for (std::size_t i = 0; i < n; ++i) {
        const char b = static_cast<char>('a' + sent.size() % 23);
        out.next()[i] = static_cast<unsigned char>(b);
        sent += b;
      }
      return n;
    };
    int err = 0;
    ASSERT_TRUE(out.write(put(kPiece), c.full_read, err));
    EXPECT_EQ(written.size(), c.holds ? kBlock : kPiece);
    ASSERT_TRUE(out.write(put(kPiece), c.full_read, err));  // 2.5 blocks in all
    EXPECT_EQ(written.size(), c.holds ? 2 * kBlock : 2 * kPiece);
    EXPECT_EQ(finishes, 0);
    ASSERT_TRUE(out.finish(put(100), err));
    EXPECT_EQ(written, sent) << c.file << c.waiting << c.full_read;
    EXPECT_EQ(finishes, 1);
  }
}

// The end with nothing to write still finishes the platform's output; a
// failed write stops with its reason.
TEST_F(Streams, OutputEndsAndFailsAsItsWritesDo) {
  using tsv2csv::io::Output;
  std::vector<unsigned char> buf(Output::buffer_size(16), 'x');
  int err = 0;
  Output out(buf.data());
  ASSERT_TRUE(out.finish(0, err));
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(finishes, 1);
  script = {{-1, ENOSPC}};
  EXPECT_FALSE(Output(buf.data()).write(16, false, err));
  EXPECT_EQ(err, ENOSPC);
  script = {{-1, EIO}};
  EXPECT_FALSE(Output(buf.data()).finish(4, err));
  EXPECT_EQ(err, EIO);
  EXPECT_EQ(finishes, 1);  // not after a failed write
}

}  // namespace

namespace tsv2csv::io {
bool output_is_file() { return output_file; }
bool input_waiting() { return input_waits; }
bool finish_output(int&) {
  ++finishes;
  return true;
}
int raw_wait_readable() { return next_wait('r'); }
int raw_wait_writable() { return next_wait('w'); }
long raw_read(unsigned char*, std::size_t n) { return next(n); }
long raw_write(const unsigned char* buf, std::size_t n) {
  long w = next(n);
  if (w > 0) written.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(w));
  return w;
}
}  // namespace tsv2csv::io
