/* Prints, in hex, what CryptProtectData makes of the text given, as Quillor seals a password:
   for the bench to store a login in a Wine prefix of its own. */
#include <windows.h>
#include <wincrypt.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv)
{
    DATA_BLOB plain, sealed;
    DWORD i;
    if (argc != 2)
        return 2;
    plain.cbData = (DWORD)strlen(argv[1]);
    plain.pbData = (BYTE*)argv[1];
    if (!CryptProtectData(&plain, NULL, NULL, NULL, NULL, CRYPTPROTECT_UI_FORBIDDEN, &sealed))
        return 1;
    for (i = 0; i < sealed.cbData; ++i)
        printf("%02x", sealed.pbData[i]);
    printf("\n");
    LocalFree(sealed.pbData);
    return 0;
}
