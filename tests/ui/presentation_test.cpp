// Lazy presentation: frames at most about every 30 ms while the program
// writes, and always the latest screen when a key is awaited.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "scripted_input.h"
#include "ui/backend.h"
#include "ui/ui.h"

namespace {

class CountingPresenter final : public ui::Presenter {
 public:
  bool ShowsFrames() const override { return true; }
  bool IsColor() const override { return true; }
  void Present(ui::Video& video) override {
    video.TakeChanges();
    ++frames;
    last_row_5.clear();
    for (int col = 0; col < 12; ++col) last_row_5 += static_cast<char>(video.Get(4, col).ch);
  }
  void PresentSoon(ui::Video& video) override {
    ++requests;
    asked = &video;
  }
  void Shutdown() override {}
  int frames = 0;
  int requests = 0;
  std::string last_row_5;
  ui::Video* asked = nullptr;  // where the frame asked for is due, as a timer would mark it
};

TEST(PresentationTest, TightLoopOfWritesSendsFewFramesAndTheLastOneBeforeAKey) {
  auto presenter = std::make_unique<CountingPresenter>();
  CountingPresenter& shown = *presenter;
  auto input = std::make_unique<ui_test::ScriptedInput>(false);
  input->Key('q');
  ui::UseBackends(std::move(presenter), std::move(input));

  const auto start = std::chrono::steady_clock::now();
  char counter[16];
  for (int i = 1; i <= 1000000; ++i) {
    std::snprintf(counter, sizeof counter, "%7d", i);
    UIOutStr(5, 1, counter);
  }
  const auto elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count();
  EXPECT_LE(shown.frames, elapsed_ms / 25 + 2);
  EXPECT_GT(shown.requests, 0);
  EXPECT_FALSE(UIHeadless());

  EXPECT_EQ(UIGetKey(), 'q');
  EXPECT_EQ(shown.last_row_5, "1000000     ");
}

// Each frame is asked for once; when the back end marks it due, the next
// write presents the screen as it is then, and the write after that asks
// for the next frame.
TEST(PresentationTest, ADueFrameIsPresentedAtTheNextWrite) {
  auto presenter = std::make_unique<CountingPresenter>();
  CountingPresenter& shown = *presenter;
  ui::UseBackends(std::move(presenter), std::make_unique<ui_test::ScriptedInput>(false));

  UIOutStr(5, 1, "first");
  UIOutStr(5, 1, "second");
  EXPECT_EQ(shown.requests, 1);
  EXPECT_EQ(shown.frames, 0);
  ASSERT_NE(shown.asked, nullptr);
  EXPECT_EQ(shown.asked->frame(), ui::Video::Frame::kWaiting);

  shown.asked->SetFrame(ui::Video::Frame::kDue);
  UIOutStr(5, 1, "third ");
  EXPECT_EQ(shown.frames, 1);
  EXPECT_EQ(shown.last_row_5, "third       ");

  UIOutStr(5, 1, "fourth");
  EXPECT_EQ(shown.requests, 2);
  EXPECT_EQ(shown.frames, 1);
}

}  // namespace
