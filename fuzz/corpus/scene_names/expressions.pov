#fopen F concat("a", "b") read
// comment#include F
/* a /* b */ c */ #  declare X = "\"q\"";
