/*
 * Maps states and steps to fixed Portuguese texts; the views point to string literals, so they
 * stay valid for the whole run.
 */
#include "launcher/status.h"

namespace launcher {

std::string_view String(State state) {
  switch (state) {
    case State::StateIdle:
      return "parado";
    case State::StateChecking:
      return "verificando";
    case State::StateFailed:
      return "falhou";
    case State::StateReady:
      return "pronto";
    case State::StatePlaying:
      return "jogando";
    case State::StateFinished:
      return "encerrado";
  }
  // Reached only by a value outside the enumerators, such as a cast of 6; the switch has no
  // default, so compilers can warn about an unhandled state.
  return "?";
}

std::string_view Label(Step step) {
  switch (step) {
    case Step::StepConfig:
      return "Lendo a configuração";
    case Step::StepNetwork:
      return "Entrando na rede do Tavuro";
    case Step::StepServer:
      return "Verificando o servidor";
    case Step::StepFiles:
      return "Conferindo os arquivos do jogo";
    case Step::StepReady:
      return "Pronto para jogar";
  }
  return "?";
}

}  // namespace launcher
