// Start-up, system record, message base and file areas of the data library.
#include "data/orvlib.h"

std::string orvtel_dir;
sysdat1 SYSDATA{};
messconf MCONFDATA{};
messptr MPTRDATA{};
messidx MIDXDATA{};
farea FAREADATA{};
std::FILE* mcfile = nullptr;
std::FILE* mpfile = nullptr;
std::FILE* mifile = nullptr;
std::FILE* fafile = nullptr;
int NumberOfMessageAreas = 0;
int NumberOfFileAreas = 0;

void InitializeOrvLib() {}
void read_orvtel_sysobj() {}
void write_orvtel_sysobj() {}
void open_mconf() {}
void read_mconf(int) {}
void write_mconf(int) {}
int mconf_numrecords() { return 0; }
void open_mptr(int) {}
void read_mptr(int) {}
void save_mptr(int) {}
int mptr_numrecords() { return 0; }
void open_midx(int) {}
void read_midx(int) {}
void write_midx(int) {}
int midx_numrecords() { return 0; }
int midx_search(std::int32_t) { return -1; }
int midx_getnext(std::int32_t) { return -1; }
void open_files() {}
void read_files(int) {}
void save_files(int) {}
int files_numrecords() { return 0; }
