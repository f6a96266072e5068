// How long one frame of the launcher window takes to paint on the real canvas, with a busy view:
// four news rows, a headline that has to shrink, a long message, a running bar and key hints.
// Run under Wine (or on Windows); the goal is under 4 ms at 96 DPI, 2 % of the 200 ms animation
// period, and under 8 ms at 200 % (--dpi 192: the window takes that DPI as if moved to such a
// monitor; the screen must hold a 1600 × 1200 client area, or the scale is lowered to fit).
//
//   wine64 paint_bench.exe [--frames N] [--dpi D]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "launcherui/paint.h"
#include "launcherui/paint_layout.h"
#include "winui/api.h"
#include "winui/window.h"

namespace {

using Clock = std::chrono::steady_clock;
using launcherui::Action;
using launcherui::Tone;

launcherui::View busyView() {
  launcherui::View v;
  v.Headline = "Conferindo os arquivos do jogo e baixando as atualizações publicadas hoje";
  v.HeadTone = Tone::ToneActive;
  v.Message = "Baixando arquivo 4 de 12 (30.0 / 100.0 MB).\nAviso: não consegui abrir o site agora, tente de novo.";
  v.NewsRows = {
      {"AVISO", "Torneio de inverno com prêmios para os três primeiros colocados", "01/12", Tone::ToneNeutral},
      {"EVENTO", "Campo novo: Praia do Farol", "28/11", Tone::ToneGood},
      {"MANUT", "Manutenção no sábado de manhã", "", Tone::ToneActive},
      {"AVISO", "Ranking zerado no começo do ano", "20/11", Tone::ToneBad}};
  v.ServerPill = "servidor online";
  v.ServerTone = Tone::ToneGood;
  v.Steps = {{"Configuração", "ok", Tone::ToneGood},
             {"Rede do Tavuro", "ok", Tone::ToneGood},
             {"Servidor", "ok", Tone::ToneGood},
             {"Arquivos do jogo", "baixando", Tone::ToneActive}};
  v.StepBar = {"Baixando: data/Kelvaran01.pak (30%)", 0.3, true, Tone::ToneActive};
  v.TotalBar = {"Progresso geral: 60%", 0.6, false, Tone::ToneGood};
  v.Primary = {"Jogar", "aguarde", false, Action::ActionNone};
  v.Repair = {"Reparar", "R", false, Action::ActionRepair};
  v.Options = {"Opções", "só Android", false, Action::ActionNone};
  v.Site = {"Site", "S", true, Action::ActionSite};
  v.Ranking = {"Ranking", "K", true, Action::ActionRanking};
  v.Quit = {"Sair", "ESC", true, Action::ActionQuit};
  v.Animate = true;
  return v;
}

// Processor time of the calling thread: unlike the wall time, it hardly moves when other programs
// keep the machine busy.
double threadProcessorMs() {
  FILETIME created{}, exited{}, kernel{}, user{};
  GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
  const auto ticks = [](FILETIME t) {
    return static_cast<double>(ULARGE_INTEGER{{t.dwLowDateTime, t.dwHighDateTime}}.QuadPart);
  };
  return (ticks(kernel) + ticks(user)) / 10'000;  // 100 ns units
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 500;
  unsigned dpi = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--frames") frames = std::atoi(argv[i + 1]);
    if (flag == "--dpi") dpi = static_cast<unsigned>(std::atoi(argv[i + 1]));
  }
  const launcherui::View view = busyView();
  launcherui::MainPainting painting([](std::string_view) {}, false);
  launcherui::MainButtons buttons = launcherui::makeMainButtons(view, [](Action) {});
  buttons.enableFrom(view);

  std::vector<double> paintMs;
  std::vector<double> frameMs;
  double sweep = 0;
  RECT client{};
  double processorPerFrameMs = 0;
  winui::Options opts;
  opts.Title = "paint_bench";
  opts.Width = 800;
  opts.Height = 600;
  opts.Background = launcherui::kBackground;
  opts.OnPaint = [&](winui::Canvas& canvas) {
    const auto start = Clock::now();
    painting.paint(canvas, view, buttons, sweep);
    paintMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  };
  std::shared_ptr<winui::Window> window;
  opts.OnFirstPaint = [&] {
    window->Do([&] {
      HWND hwnd = FindWindowW(L"TavuroWinUI", L"paint_bench");
      if (dpi != 0) {
        RECT suggested{};
        GetWindowRect(hwnd, &suggested);
        SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
        RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);  // the banner is made at the new size
      }
      GetClientRect(hwnd, &client);
      paintMs.clear();
      const double processorBefore = threadProcessorMs();
      for (int i = 0; i < frames; ++i) {
        sweep = static_cast<double>(i % 80) / 80;  // the bar moves, as it does every 200 ms
        const auto start = Clock::now();
        RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        frameMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      }
      processorPerFrameMs = (threadProcessorMs() - processorBefore) / frames;
      window->Close();
    });
  };
  auto made = winui::Window::New(std::move(opts));
  if (!made) {
    std::fprintf(stderr, "paint_bench: %s\n", made.error().message().c_str());
    return 1;
  }
  window = *made;
  if (const base::Error err = window->Run()) {
    std::fprintf(stderr, "paint_bench: %s\n", err.message().c_str());
    return 1;
  }
  if (paintMs.empty()) {
    std::fprintf(stderr, "paint_bench: no frame was painted\n");
    return 1;
  }
  const double scale = client.right / 800.0;
  std::printf(
      "paint of a busy view at scale %.2f (client %ldx%ld), %zu frames: median %.2f ms, p95 %.2f ms, "
      "max %.2f ms (goal: under %d ms)\n",
      scale, client.right, client.bottom, paintMs.size(), percentile(paintMs, 0.5), percentile(paintMs, 0.95),
      percentile(paintMs, 1), scale > 1 ? 8 : 4);
  std::printf("whole frame (paint, copy to the screen): median %.2f ms, p95 %.2f ms; processor time %.2f ms\n",
              percentile(frameMs, 0.5), percentile(frameMs, 0.95), processorPerFrameMs);
  return 0;
}
