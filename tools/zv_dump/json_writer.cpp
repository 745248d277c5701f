/*
 * Builds the JSON in one string as the calls arrive. Keys and values both pass through
 * AvantValeur, which puts the comma and line break the innermost open level needs, or nothing when
 * a key has just been written. The stack of levels remembers whether each is still empty and on
 * one line, so calls to open and close must pair up.
 */
#include "tools/zv_dump/json_writer.h"

#include <cmath>
#include <cstdio>

void JsonWriter::NouvelleLigne()
{
    // One level on one line is enough, however deep: everything nested in it stays on that line.
    for (const Niveau& n : niveaux_)
        if (n.surUneLigne) return;
    texte_ += '\n';
    texte_.append(niveaux_.size() * 2, ' ');
}

void JsonWriter::AvantValeur()
{
    if (apresCle_) {
        apresCle_ = false;
        return;
    }
    if (niveaux_.empty()) return;
    Niveau& n = niveaux_.back();
    if (!n.vide) texte_ += n.surUneLigne ? ", " : ",";
    n.vide = false;
    NouvelleLigne();
}

void JsonWriter::Ouvre(char c, bool surUneLigne)
{
    AvantValeur();
    texte_ += c;
    niveaux_.push_back(Niveau{surUneLigne, true});
}

void JsonWriter::Ferme(char c)
{
    if (niveaux_.empty()) return;
    Niveau n = niveaux_.back();
    niveaux_.pop_back();
    // The level is popped first, so the bracket takes the parent's indentation; an empty one
    // closes at once, as [].
    if (!n.vide && !n.surUneLigne) NouvelleLigne();
    texte_ += c;
    if (niveaux_.empty()) texte_ += '\n';
}

void JsonWriter::Key(const char* cle)
{
    AvantValeur();
    EcritChaine(cle != nullptr ? cle : "");
    texte_ += ": ";
    apresCle_ = true;
}

void JsonWriter::String(const char* t)
{
    if (t == nullptr) return Null();
    AvantValeur();
    EcritChaine(t);
}

void JsonWriter::EcritChaine(const char* t)
{
    texte_ += '"';
    // Read unsigned, so bytes from 0x80 up pass unchanged instead of looking like control
    // characters.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(t); *p != 0; p++) {
        switch (*p) {
        case '"': texte_ += "\\\""; break;
        case '\\': texte_ += "\\\\"; break;
        case '\n': texte_ += "\\n"; break;
        case '\r': texte_ += "\\r"; break;
        case '\t': texte_ += "\\t"; break;
        default:
            if (*p < 0x20) {
                char u[8];
                std::snprintf(u, sizeof u, "\\u%04x", *p);
                texte_ += u;
            } else {
                texte_ += char(*p);
            }
        }
    }
    texte_ += '"';
}

void JsonWriter::Int(int64_t v)
{
    AvantValeur();
    texte_ += std::to_string(v);
}

void JsonWriter::Double(double v)
{
    AvantValeur();
    // JSON has no infinity or NaN.
    if (!std::isfinite(v)) {
        texte_ += "null";
        return;
    }
    char t[32];
    std::snprintf(t, sizeof t, "%.6g", v);
    texte_ += t;
}

void JsonWriter::Bool(bool v)
{
    AvantValeur();
    texte_ += v ? "true" : "false";
}

void JsonWriter::Null()
{
    AvantValeur();
    texte_ += "null";
}
