class A(B,
  C

def g(