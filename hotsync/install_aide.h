#ifndef PED_HOTSYNC_INSTALL_AIDE_H
#define PED_HOTSYNC_INSTALL_AIDE_H
/*
 * The Palm Desktop's Install Aide calls, as the import screen makes them.
 *
 * On this platform there is no Palm Desktop to ask, so these functions read
 * the HotSync users from the users file "hotsync-users.txt" in the Palm
 * Desktop folder (format: docs/hotsync-users-file.md). The screen keeps no
 * list of its own. A call reads the file afresh, unless its thread holds a
 * reading for the operation under way (UsersReading, users_reading.h): then
 * all the calls of that operation answer from that one reading.
 *
 * Texts are 8-bit (Windows-1252), NUL-ended, in buffers the caller provides.
 * The size variable is passed by address:
 *   - on entry it holds the buffer's capacity in bytes (at least 1); no call
 *     ever writes a byte past it;
 *   - a text that fits is written with its NUL, and the variable then holds
 *     the bytes written, NUL included;
 *   - a text longer than the capacity is cut to exactly `capacity` bytes with
 *     no NUL (PLT_TEXT_CUT); the variable keeps the capacity. A text of
 *     exactly `capacity` bytes also fills the buffer without a NUL, but it is
 *     whole (PLT_OK). Callers therefore read at most `capacity` bytes.
 * On an error nothing is written and the variable is left as it was, so a
 * cleared buffer stays cleared.
 *
 * C-callable and free of C++ types, so it can stand where the real library
 * would be loaded.
 */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum PltResult {
    PLT_OK = 0,              /* the whole text is in the buffer */
    PLT_TEXT_CUT = 1,        /* the buffer holds the first `capacity` bytes only */
    PLT_ERR_NO_USER = -1,    /* index out of range or no user of that name */
    PLT_ERR_ARGUMENT = -2,   /* null pointer or a capacity below 1 */
    PLT_ERR_USER_AMBIGUOUS = -3,  /* two or more users answer to that name */
    PLT_ERR_FOLDER_AMBIGUOUS = -4 /* the user's folder has two spellings on disk */
};

/* Tells the library where the Palm Desktop is installed. The host reads the
 * folder from its settings (key kPalmDesktopKey, value kPalmDesktopPathValue
 * of host/host_config.h) and calls this before the screen asks for users.
 * A relative folder is taken from the current folder at this call. Null or
 * empty forgets the folder: no users until the next call. */
void PltSetDesktopFolder(const char *folder);

/* The number of HotSync users; 0 when the folder or the users file is
 * missing or holds no valid entry. Never negative. */
int32_t PltGetUserCount(void);

/* The name of the user at `index` (0 .. count-1) into `name`. */
int32_t PltGetUser(int32_t index, char *name, int16_t *size);

/* The folder of the user named `user` into `folder`. Names are matched in
 * any case of a..z, as the screen validates them (it then asks by the
 * handheld's own spelling). When two or more users answer to the name
 * (PLT_ERR_USER_AMBIGUOUS), or the user's relative folder lies on disk in
 * two spellings (PLT_ERR_FOLDER_AMBIGUOUS), nothing is written: which
 * folder is the handheld's cannot be told, and a guess would let the import
 * take one user's orders while the clean-up deletes another's. The folder is
 * absolute when the desktop folder is. */
int32_t PltGetUserDirectory(const char *user, char *folder, int16_t *size);

#ifdef __cplusplus
}
#endif

#endif
