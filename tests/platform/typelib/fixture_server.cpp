// Links the server binding without naming anything of it.
int main() {
    return 0;
}
