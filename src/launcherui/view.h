// The launcher window's view model: every text, colour tone, progress bar and button state the
// window shows, built from one engine snapshot and the few facts only the window knows. Both the
// console and the Windows window show the same View.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "launcher/status.h"

namespace launcherui {

// A colour family; the colours themselves belong to whoever draws.
enum class Tone : int {
  ToneNeutral = 0,  // queued or skipped, unknown, final
  ToneActive = 1,   // work in progress
  ToneGood = 2,     // finished, up, ready
  ToneBad = 3,      // failed, down
};

// What a button does.
enum class Action : int {
  ActionNone = 0,
  ActionPlay = 1,
  ActionRetry = 2,
  ActionRepair = 3,
  ActionOptions = 4,
  ActionSite = 5,
  ActionRanking = 6,
  ActionUpdateAPK = 7,
  ActionQuit = 8,
};

// One row of a status list.
struct Line {
  std::string Name;
  std::string Status;  // a short status word
  launcherui::Tone Tone = launcherui::Tone::ToneNeutral;
};

// One row of the news list.
struct NewsRow {
  std::string Tag;  // shown inside a small coloured tag
  std::string Title;
  std::string Date;  // may be empty
  launcherui::Tone Tone = launcherui::Tone::ToneNeutral;
};

struct Bar {
  std::string Label;
  double Frac = 0;     // filled share, 0 to 1
  bool Sweep = false;  // a moving highlight instead of a share
  launcherui::Tone Tone = launcherui::Tone::ToneNeutral;
};

struct Button {
  std::string Label;
  std::string Hint;  // the key hint under the label
  bool Enabled = false;
  launcherui::Action Action = launcherui::Action::ActionNone;
};

struct View {
  std::string Headline;
  Tone HeadTone = Tone::ToneNeutral;
  std::string Message;  // may hold several lines separated by "\n"
  std::string NewsTitle;
  std::string NewsBody;           // shown when there are no news rows
  bool NewsLoaded = false;        // the body comes from a loaded configuration
  std::vector<NewsRow> NewsRows;  // at most four
  std::string ServerPill;
  Tone ServerTone = Tone::ToneNeutral;
  std::string UpdateBanner;  // a newer Android app, else empty
  bool ApkUpdateAvailable = false;
  std::vector<Line> Steps;  // the four working steps
  std::vector<Line> Services;
  std::string ServicesNote;  // why the service list is empty, else empty
  Bar StepBar;
  Bar TotalBar;
  Button Primary;  // play, or retry after a failure
  Button Repair;
  Button Options;
  Button Site;
  Button Ranking;
  Button UpdateAPK;
  Button Quit;
  bool Animate = false;  // something moves: repaint periodically
};

// The view of one snapshot. `playErr` is the error of the last Play, or of the last link action
// when `statusIsError` is set; `statusMsg` the success message of the last link action;
// `android`: the launcher runs inside the Android host app; `bridgeVerCode`: the host app's
// version code, 0 while unknown. Pure: it changes nothing and cannot fail.
View BuildView(const launcher::StatusSnapshot& snapshot, std::string_view playErr, bool android, int bridgeVerCode,
               std::string_view statusMsg, bool statusIsError);

// Key codes as the Windows toolkit reports them (virtual-key codes); the console speaks the same.
inline constexpr int KeyEnter = 13;
inline constexpr int KeyEsc = 27;
inline constexpr int KeySpace = 32;

// What a key press asks for: the action of the view button the key stands for (Enter and Space:
// Primary, Esc: Quit, R: Repair, O: Options, S: Site, K: Ranking, U: UpdateAPK) when that button
// is enabled; ActionNone for a disabled button or any other key.
Action KeyAction(const View& view, int key);

}  // namespace launcherui
