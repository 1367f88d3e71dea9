// A qemu user-mode plugin that counts the guest instructions a program runs:
// each translation block, when translated, gets an inline add of its length
// to one counter, and the total is printed at exit.  For single-threaded
// programs such as this one's, the count is exact and the same on every run.
#include <cinttypes>
#include <cstdio>

#include "qemu_plugin_api.h"

namespace {

std::uint64_t executed = 0;

void on_translate(qemu_plugin_id_t, qemu_plugin_tb* tb) {
  qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &executed, qemu_plugin_tb_n_insns(tb));
}

void on_exit(qemu_plugin_id_t, void*) {
  char line[64];
  std::snprintf(line, sizeof line, "guest instructions: %" PRIu64 "\n", executed);
  qemu_plugin_outs(line);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int qemu_plugin_version = 1;

__attribute__((visibility("default"))) int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t*, int, char**) {
  qemu_plugin_register_vcpu_tb_trans_cb(id, on_translate);
  qemu_plugin_register_atexit_cb(id, on_exit, nullptr);
  return 0;
}
}
