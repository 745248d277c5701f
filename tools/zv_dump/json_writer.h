// A small streaming JSON writer: objects, arrays and scalars in order, commas and indentation
// handled, strings escaped. An object or array opened "on one line" keeps everything inside it on
// that line, which keeps long lists of small records (the signs of a staff) readable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class JsonWriter {
public:
    void BeginObject(bool surUneLigne = false) { Ouvre('{', surUneLigne); }
    void EndObject() { Ferme('}'); }
    void BeginArray(bool surUneLigne = false) { Ouvre('[', surUneLigne); }
    void EndArray() { Ferme(']'); }
    // The key of the next value inside an object.
    void Key(const char* cle);
    void String(const char* texte);  // null writes null
    void String(const std::string& texte) { String(texte.c_str()); }
    void Int(int64_t valeur);
    void Double(double valeur);
    void Bool(bool valeur);
    void Null();

    // Shorthands for a key and its value.
    void Field(const char* cle, int64_t valeur) { Key(cle); Int(valeur); }
    void Field(const char* cle, const char* texte) { Key(cle); String(texte); }
    void FieldBool(const char* cle, bool valeur) { Key(cle); Bool(valeur); }

    const std::string& Text() const { return texte_; }

private:
    struct Niveau {
        bool surUneLigne;
        bool vide;
    };
    void Ouvre(char c, bool surUneLigne);
    void Ferme(char c);
    void AvantValeur();
    void EcritChaine(const char* texte);
    void NouvelleLigne();

    std::string texte_;
    std::vector<Niveau> niveaux_;
    bool apresCle_ = false;
};
