#pragma once
// Stands ready for file encryption; holds nothing yet.
class IFileCrypter {
public:
    static IFileCrypter& sharedFileCrypter();

private:
    IFileCrypter() = default;
};
