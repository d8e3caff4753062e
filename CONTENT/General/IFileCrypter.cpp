/*
 * Hands out a single crypter, built on the first call.
 */
#include "IFileCrypter.h"

IFileCrypter& IFileCrypter::sharedFileCrypter()
{
    static IFileCrypter crypter;
    return crypter;
}
