# compare_names(OUT FOUND EXPECTED), for the check scripts: OUT is empty
# when the lists FOUND and EXPECTED hold the same names as often each, and
# otherwise says which are extra and which are missing.
function(compare_names out found expected)
  list(SORT found)
  list(SORT expected)
  set(${out} "" PARENT_SCOPE)
  if(found STREQUAL expected)
    return()
  endif()
  set(extra ${found})
  set(missing ${expected})
  if(expected)
    list(REMOVE_ITEM extra ${expected})
  endif()
  if(found)
    list(REMOVE_ITEM missing ${found})
  endif()
  set(${out} "extra [${extra}] missing [${missing}] (of [${found}])"
      PARENT_SCOPE)
endfunction()
