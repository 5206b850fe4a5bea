// Copyright Contributors to the TovlinArnold project.
// SPDX-License-Identifier: BSD-3-Clause

#include "AiTestSupport.h"

namespace
{

// Exercises user parameters, which are declared on a single node by a text such as "constant
// FLOAT". Each test starts with a fresh polymesh named "mesh", the name that the expected error
// texts quote. Tests declare parameters on it, then look up their entries, set values through the
// typed setters or iterate over them. Refused calls are checked twice over: by the error they log
// and by the node state they must leave unchanged.
class UserParamTest : public UniverseTest
{
protected:
    void SetUp() override
    {
        // Runs before AiNode so that the node is made in the state the base fixture sets up.
        UniverseTest::SetUp();
        node = AiNode(nullptr, AtString("polymesh"), AtString("mesh"));
    }

    AtNode *node = nullptr;
};

TEST_F(UserParamTest, DeclarationsGiveTypeAndCategory)
{
    // With "constant", the type is the one written, and only "constant ARRAY X" gives an array
    // type. The other three categories hold many values, so "uniform INT" becomes type ARRAY with
    // array type INT. POINT2 and point are read as VECTOR2 and VECTOR, and letter case and extra
    // blanks or tabs do not matter.
    const struct
    {
        const char *declaration;
        uint8_t type;
        uint8_t arrayType;
        uint8_t category;
    } cases[] = {
        {"constant FLOAT", AI_TYPE_FLOAT, AI_TYPE_NONE, AI_USERDEF_CONSTANT},
        {"constant ARRAY STRING", AI_TYPE_ARRAY, AI_TYPE_STRING, AI_USERDEF_CONSTANT},
        {"constant MATRIX", AI_TYPE_MATRIX, AI_TYPE_NONE, AI_USERDEF_CONSTANT},
        {"constant POINT2", AI_TYPE_VECTOR2, AI_TYPE_NONE, AI_USERDEF_CONSTANT},
        {"constant point", AI_TYPE_VECTOR, AI_TYPE_NONE, AI_USERDEF_CONSTANT},
        {"uniform INT", AI_TYPE_ARRAY, AI_TYPE_INT, AI_USERDEF_UNIFORM},
        {"varying RGB", AI_TYPE_ARRAY, AI_TYPE_RGB, AI_USERDEF_VARYING},
        {"indexed POINT2", AI_TYPE_ARRAY, AI_TYPE_VECTOR2, AI_USERDEF_INDEXED},
        {"  Varying \t VECTOR2 ", AI_TYPE_ARRAY, AI_TYPE_VECTOR2, AI_USERDEF_VARYING},
        {"constant NODE", AI_TYPE_NODE, AI_TYPE_NONE, AI_USERDEF_CONSTANT},
        {"constant ARRAY BOOL", AI_TYPE_ARRAY, AI_TYPE_BOOLEAN, AI_USERDEF_CONSTANT},
    };
    int index = 0;
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.declaration);
        // Every case declares on the same node, where a taken name is refused, so each gets its
        // own name, "p0" to "p10".
        const std::string name = "p" + std::to_string(index++);
        ASSERT_TRUE(AiNodeDeclare(node, AtString(name.c_str()), c.declaration));
        const AtUserParamEntry *entry = AiNodeLookUpUserParameter(node, AtString(name.c_str()));
        ASSERT_TRUE(entry);
        EXPECT_STREQ(AiUserParamGetName(entry), name.c_str());
        EXPECT_EQ(AiUserParamGetType(entry), c.type);
        EXPECT_EQ(AiUserParamGetArrayType(entry), c.arrayType);
        EXPECT_EQ(AiUserParamGetCategory(entry), c.category);
    }
    EXPECT_TRUE(log.errors().empty());
}

TEST_F(UserParamTest, MalformedDeclarationsAreRefused)
{
    // Covers a missing category, type or element type, a word too many, an unknown word, and types
    // that cannot be declared. "uniform ARRAY FLOAT" is refused because ARRAY may follow only
    // "constant"; "uniform FLOAT" already means an array.
    for (const char *declaration : {"", "constant", "FLOAT", "constant ARRAY", "uniform ARRAY FLOAT",
                                    "constant FLOAT extra", "constant ENUM", "constant ARRAY ARRAY FLOAT",
                                    "sometimes FLOAT", "constant LIST FLOAT", "constant NONE"})
    {
        SCOPED_TRACE(declaration);
        log.clear();
        EXPECT_FALSE(AiNodeDeclare(node, AtString("bad"), declaration));
        EXPECT_TRUE(oneErrorContaining(log, std::string("AiNodeDeclare: malformed declaration \"") +
                                                declaration + "\" of \"bad\" on node \"mesh\""));
    }
    // All the attempts used the same name, so this shows that none of them left an entry behind.
    EXPECT_EQ(AiNodeLookUpUserParameter(node, AtString("bad")), nullptr);
}

TEST_F(UserParamTest, TakenNamesAreRefused)
{
    // An indexed declaration takes two names, here "st" and "stidxs", while "fooidxs" is declared
    // by itself so that a later indexed "foo" collides with it.
    ASSERT_TRUE(AiNodeDeclare(node, AtString("st"), "indexed POINT2"));
    ASSERT_TRUE(AiNodeDeclare(node, AtString("weight"), "constant FLOAT"));
    ASSERT_TRUE(AiNodeDeclare(node, AtString("fooidxs"), "constant INT"));
    // The last two names are free themselves but are refused for their index names: "n" needs
    // "nidxs", which polymesh has built in, and "foo" needs "fooidxs", declared above.
    const struct
    {
        const char *name;
        const char *declaration;
        const char *error;
    } cases[] = {
        {"vlist", "constant FLOAT", "\"vlist\" is a built-in parameter of node \"mesh\" (polymesh)"},
        {"name", "constant STRING", "\"name\" is a built-in parameter"},
        {"weight", "constant INT", "\"weight\" is already declared"},
        {"stidxs", "constant ARRAY UINT", "\"stidxs\" is already declared"},
        {"n", "indexed VECTOR", "\"nidxs\" is a built-in parameter"},
        {"foo", "indexed FLOAT", "\"fooidxs\" is already declared"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        log.clear();
        EXPECT_FALSE(AiNodeDeclare(node, AtString(c.name), c.declaration));
        EXPECT_TRUE(oneErrorContaining(log, c.error));
    }
    // The refused "constant INT" must not have changed the type of the first declaration.
    EXPECT_EQ(AiUserParamGetType(AiNodeLookUpUserParameter(node, AtString("weight"))), AI_TYPE_FLOAT);
    // A refused indexed declaration must add neither half, so "n" is absent although only "nidxs"
    // clashed.
    EXPECT_EQ(AiNodeLookUpUserParameter(node, AtString("n")), nullptr);
}

TEST_F(UserParamTest, IndexedParametersTakeValuesAndIndices)
{
    ASSERT_TRUE(AiNodeDeclare(node, AtString("st"), "indexed POINT2"));
    // Never declared by name: declaring "st" created it, as an array of UINT.
    const AtUserParamEntry *indices = AiNodeLookUpUserParameter(node, AtString("stidxs"));
    ASSERT_TRUE(indices);
    EXPECT_EQ(AiUserParamGetType(indices), AI_TYPE_ARRAY);
    EXPECT_EQ(AiUserParamGetArrayType(indices), AI_TYPE_UINT);

    AiNodeSetArray(node, AtString("st"), AiArrayAllocate(3, 1, AI_TYPE_VECTOR2));
    // Signed indices are accepted for the UINT array, and the first one reads back as 2u.
    const int intIndices[] = {2, 0, 1, 1};
    AiNodeSetArray(node, AtString("stidxs"), AiArrayConvert(4, 1, AI_TYPE_INT, intIndices));
    EXPECT_EQ(AiArrayGetUInt(AiNodeGetArray(node, AtString("stidxs")), 0), 2u);
    AiNodeSetArray(node, AtString("stidxs"), AiArrayAllocate(4, 1, AI_TYPE_UINT));
    // The new array starts zeroed, so reading 0 rather than the earlier 2 shows that it replaced
    // the old one.
    EXPECT_EQ(AiArrayGetUInt(AiNodeGetArray(node, AtString("stidxs")), 0), 0u);
    EXPECT_EQ(AiArrayGetNumElements(AiNodeGetArray(node, AtString("st"))), 3u);
    EXPECT_TRUE(log.errors().empty());

    // Unlike INT indices for UINT, VECTOR elements are not converted to VECTOR2, and the error
    // states both types and the element count.
    AiNodeSetArray(node, AtString("st"), AiArrayAllocate(3, 1, AI_TYPE_VECTOR));
    EXPECT_TRUE(oneErrorContaining(log,
                                   "parameter \"st\" of node \"mesh\" of type \"polymesh\" has type ARRAY "
                                   "VECTOR2 and cannot take an array of 3 VECTOR elements"));
}

TEST_F(UserParamTest, ConstantParametersAreTypeChecked)
{
    ASSERT_TRUE(AiNodeDeclare(node, AtString("weight"), "constant FLOAT"));
    AiNodeSetFlt(node, AtString("weight"), 0.75f);
    EXPECT_EQ(AiNodeGetFlt(node, AtString("weight")), 0.75f);
    AiNodeSetRGB(node, AtString("weight"), 1, 1, 1);
    EXPECT_TRUE(
        oneErrorContaining(log, "parameter \"weight\" of node \"mesh\" of type \"polymesh\" has type FLOAT"));
    // The refused RGB call leaves the earlier value in place; 0.75 is exact in binary, so
    // comparing for equality is sound.
    EXPECT_EQ(AiNodeGetFlt(node, AtString("weight")), 0.75f);
    log.clear();

    // A uniform FLOAT is stored as ARRAY FLOAT, so the single-float setter is refused even though
    // the element type matches.
    ASSERT_TRUE(AiNodeDeclare(node, AtString("weights"), "uniform FLOAT"));
    AiNodeSetFlt(node, AtString("weights"), 1.0f);
    EXPECT_TRUE(oneErrorContaining(log, "has type ARRAY FLOAT"));
}

TEST_F(UserParamTest, IteratorKeepsDeclarationOrder)
{
    // "zeta" comes first so that declaration order and alphabetical order differ.
    for (const char *name : {"zeta", "alpha"})
    {
        ASSERT_TRUE(AiNodeDeclare(node, AtString(name), "constant INT"));
    }
    ASSERT_TRUE(AiNodeDeclare(node, AtString("vel"), "indexed VECTOR"));
    AtUserParamIterator *iterator = AiNodeGetUserParamIterator(node);
    std::vector<std::string> names;
    while (!AiUserParamIteratorFinished(iterator))
    {
        names.push_back(AiUserParamGetName(AiUserParamIteratorGetNext(iterator)));
    }
    EXPECT_EQ(AiUserParamIteratorGetNext(iterator), nullptr);
    AiUserParamIteratorDestroy(iterator);
    // Three declarations give four entries, as the indexed "vel" is followed directly by its
    // "velidxs".
    EXPECT_EQ(names, (std::vector<std::string>{"zeta", "alpha", "vel", "velidxs"}));

    // A node without user parameters still gives an iterator, one that is finished from the start
    // and is destroyed like the other.
    AtNode *bare = AiNode(nullptr, AtString("sphere"));
    iterator = AiNodeGetUserParamIterator(bare);
    EXPECT_TRUE(AiUserParamIteratorFinished(iterator));
    EXPECT_EQ(AiUserParamIteratorGetNext(iterator), nullptr);
    AiUserParamIteratorDestroy(iterator);
}

TEST_F(UserParamTest, NullHandlesAreErrors)
{
    EXPECT_EQ(AiUserParamGetType(nullptr), AI_TYPE_NONE);
    EXPECT_EQ(AiUserParamGetCategory(nullptr), AI_USERDEF_UNDEFINED);
    EXPECT_STREQ(AiUserParamGetName(nullptr), "");
    EXPECT_EQ(AiUserParamIteratorGetNext(nullptr), nullptr);
    // The node is valid here; it is the null declaration text that is refused.
    EXPECT_FALSE(AiNodeDeclare(node, AtString("x"), nullptr));
    // Each of the five calls above logs exactly one error, besides returning its neutral value.
    EXPECT_EQ(log.errors().size(), 5u);
}

} // namespace
