// A face that checks a speed button of the loader: the names check must refuse it.
void chooseSpeed(vantrel::Loader& loader) {
    loader.Option1->setChecked(true);
}
