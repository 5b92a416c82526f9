// User files of the data library: USERS.DAT, USERS.SUP and the name indexes.
#include "data/orvlib.h"

userrec USERDATA{};
std::vector<__MESSLMR> MESSLMR;
std::vector<std::uint16_t> FILEUSER;
std::vector<userindex> USERINDEX;
std::vector<userindex> ALIASINDEX;
std::FILE* ufile = nullptr;
std::FILE* usfile = nullptr;
int NumberOfUsers = 0;
std::int64_t SupplementalLength = 0;

void open_user() {}
void read_user(int) {}
void save_user(int) {}
int user_numrecords() { return 0; }
void open_sup() {}
void read_sup(int) {}
void save_sup(int) {}
int userindex_search(std::uint32_t) { return -1; }
void update_from_to(std::uint32_t, std::uint32_t, int) {}
